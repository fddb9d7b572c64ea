// Speed of retention's disk-quota pass: 100,000 stored recordings (small
// files: a short body and a real trailer with its delete mark) in 100 day
// folders of 1,000, each with its CallsTable row in Records.db. The quota is
// set so that the pass sizes the whole tree and then deletes the oldest ten
// folders (10,000 recordings and their rows through the row writer). The
// figure is the time of that one pass. Then the same with 1,000,000
// recordings, 10,000 a folder: the pass should grow no faster than the
// recordings (the goal: under 10 times the first figure), which a search of
// a folder's rows per deleted file would break. Exits 1 when a pass deletes
// other than the oldest tenth or the goal is missed.
//
// The tree is made under TMPDIR (default /tmp). On a filesystem mounted with
// online discard every unlink waits for the device, which then dominates the
// figures; a tmpfs TMPDIR (TMPDIR=/dev/shm, some 4.5 GB for both trees)
// measures the pass itself.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/calls_table.h"
#include "common/record_trailer.h"
#include "manager/database/call_row_writer.h"
#include "manager/retention/delete_file_th.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBody = 300;

std::string DayName(int d) {
    char name[32];
    std::snprintf(name, sizeof name, "2024%02d%02d", 1 + d / 28, 1 + d % 28);
    return name;
}

std::string TimeDigits(int i) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%02d%02d%02d", 8 + i / 3600, i / 60 % 60, i % 60);
    return digits;
}

// One pass over `days` folders of `perDay` recordings: its time in seconds,
// or a negative value when it went wrong (said on stderr).
double QuotaPassSeconds(int days, int perDay) {
    const int recordings = days * perDay;
    const fs::path root = fs::temp_directory_path() / ("qv-bench-quota-" + std::to_string(::getpid()) + "-" + std::to_string(recordings));
    const fs::path voiceData = root / "Storage" / "VoiceData";
    fs::remove_all(root);
    fs::create_directories(root / ".locks");

    // The fixture tree and its rows.
    const std::string file = std::string(kBody, 'a') + qv::StoredTrailerBytes("incoming", "201", "5123");
    auto table = qv::CallsTable::Open(qv::RecordsDbPath(root), qv::CallsTable::OpenMode::Create);
    if (!table) return std::fprintf(stderr, "%s\n", table.error().message.c_str()), -1.0;
    for (int d = 0; d < days; ++d) {
        const std::string day = DayName(d);
        fs::create_directories(voiceData / day);
        std::vector<qv::CallRow> rows;
        for (int i = 0; i < perDay; ++i) {
            const std::string digits = TimeDigits(i);
            const std::string line = "Line " + std::to_string(i % 30 + 1);
            std::ofstream(voiceData / day / (line + digits + ".wav"), std::ios::binary) << file;
            qv::CallRow row;
            row.co = line;
            row.date = day;
            row.time = digits.substr(0, 2) + ":" + digits.substr(2, 2) + ":" + digits.substr(4, 2);
            row.length = "00:00:10";
            rows.push_back(row);
        }
        if (auto inserted = table->InsertAll(rows); !inserted)
            return std::fprintf(stderr, "%s\n", inserted.error().message.c_str()), -1.0;
    }

    qvmanager::Settings settings;
    settings.data.storageRoot = (root / "Storage").string();
    settings.data.databaseInUse = 1;
    settings.data.databaseFolder = root.string();
    qvmanager::SettingsStore store;
    store.Publish(std::make_shared<const qvmanager::Settings>(settings));
    qvmanager::ManagerLog log(root);
    qvmanager::CallRowWriter rows(log);

    // Capacity: the tree holds 100 %; a quota of 90 % leaves 10 folders over it.
    const std::uint64_t used = static_cast<std::uint64_t>(recordings) * file.size();
    qvmanager::RetentionDeps deps;
    deps.log = &log;
    deps.lockFolder = root / ".locks";
    deps.capacity = [used](const fs::path&) -> qv::Result<std::uint64_t> { return used; };
    deps.settings = [&store] { return store.Get(); };
    deps.rows = &rows;
    qvmanager::RetentionPasses passes({0, 90, root / "Storage"}, deps);

    const auto begin = std::chrono::steady_clock::now();
    const qvmanager::RetentionReport report = passes.QuotaPass();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    const auto left = table->Count().value_or(-1);
    rows.Stop();
    fs::remove_all(root);
    if (report.filesDeleted != static_cast<std::uint64_t>(recordings / 10) ||
        report.rowsDeleted != static_cast<std::uint64_t>(recordings / 10) || left != recordings - recordings / 10)
        return std::fprintf(stderr, "unexpected pass: %llu files, %llu rows deleted, %lld rows left\n",
                            static_cast<unsigned long long>(report.filesDeleted),
                            static_cast<unsigned long long>(report.rowsDeleted), static_cast<long long>(left)),
               -1.0;
    std::printf("sized %llu bytes, deleted %llu recordings and their rows\n",
                static_cast<unsigned long long>(report.usedBytes), static_cast<unsigned long long>(report.filesDeleted));
    std::printf("quota pass: %.3f s for %d recordings\n", seconds, recordings);
    std::fflush(stdout);
    return seconds;
}

}  // namespace

int main() {
    const double small = QuotaPassSeconds(100, 1000);
    if (small < 0) return 1;
    const double large = QuotaPassSeconds(100, 10000);
    if (large < 0) return 1;
    const double growth = large / small;
    std::printf("quota pass growth for 10 times the recordings: %.1f (goal: under 10)\n", growth);
    return growth < 10.0 ? 0 : 1;
}
