// Record queries of the console server against the sqlite3 command-line tool.
//
// A Records.db of 100000 rows over the 30 days of March 2024 is made in a
// throwaway installation root, and the built qvhttp is started on it with 16
// registered consoles (127.0.0.2 to 127.0.0.17). Then:
//  - ours: the 16 consoles send QueryRecords for the whole month, one after
//    the other each, for the run time (20 s), every result read whole from
//    the push port and checked to end as the protocol says;
//  - theirs: 16 sqlite3 processes run the same SELECT on the same file from a
//    script that repeats it, output to /dev/null, sized to the run time.
// The figure is their queries per second over ours (goal: at most 1.5).
//
// Usage: bench_query [seconds]   (20 by default)
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/calls_table.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "platform/net/connection.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kConsoles = 16;
constexpr int kRows = 100000;
constexpr int kDays = 30;

std::string Field(std::string_view text, std::size_t width) { return qv::FieldBytes(text, width); }

std::string QueryRequest() {
    return std::string("d\0", 2) + Field("01.03.2024", 30) + Field("00:00:00", 30) + Field("31.03.2024", 30) +
           Field("23:59:59", 30) + Field("0", 1) + Field("", 500) + Field("0", 1) + Field("", 500) + Field("0", 1) +
           Field("", 500);
}

const char* kSelect =
    "SELECT CO, \"DATE\", \"TIME\", LENGTH, EXT, IEXT, NUMBER, CALLERID, COMMENT, NOTAUTODEL FROM calls "
    "WHERE \"DATE\" >= '20240301' AND \"DATE\" <= '20240331' AND (\"DATE\" <> '20240301' OR \"TIME\" >= '00:00:00') "
    "AND (\"DATE\" <> '20240331' OR \"TIME\" <= '23:59:59') ORDER BY \"DATE\", \"TIME\";\n";

void Check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "bench_query: %s\n", what.c_str());
    std::exit(1);
}

void FillDatabase(const fs::path& file) {
    auto table = qv::CallsTable::Open(file, qv::CallsTable::OpenMode::Create);
    Check(table.has_value(), "cannot create " + file.string());
    std::mt19937 random(7);
    std::vector<qv::CallRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        qv::CallRow r;
        const int day = 1 + i % kDays, second = (i / kDays) * 25 % 86400;
        char date[16], time[16];
        std::snprintf(date, sizeof date, "202403%02d", day);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        r.date = date, r.time = time;
        r.co = "Line " + std::to_string(1 + random() % 8);
        r.length = qv::FormatCallLength(random() % 900);
        r.ext = std::to_string(201 + random() % 16);
        r.number = random() % 3 ? std::to_string(5550000 + random() % 10000) : "incoming";
        r.callerId = std::to_string(4950000 + random() % 10000);
        rows.push_back(std::move(r));
    }
    Check(table->InsertAll(rows).has_value(), "cannot fill the database");
}

// The size of a whole result of `bytes`, or 0 when it does not end as it should.
bool WellFormed(const std::string& bytes) {
    if (bytes.size() < 4 + 30 || bytes.compare(0, 4, std::string("f\0y\0", 4)) != 0) return false;
    std::size_t at = 4;
    while (at + 10 <= bytes.size() && qv::FieldText(bytes.substr(at, 10)) != "y") at += 10;
    at += 10;
    if (at + 10 > bytes.size()) return false;
    const std::size_t q = std::stoul(qv::FieldText(bytes.substr(at, 10)));
    at += 10 + q * 19000;
    if (at + 10 > bytes.size()) return false;
    const std::size_t r = std::stoul(qv::FieldText(bytes.substr(at, 10)));
    at += 10 + (r ? 19000 : 0);
    return at == bytes.size() && q * 100 + r == kRows;
}

std::string ReadAll(qv::platform::Connection& c) {
    std::string out;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        auto got = c.ReadSome(buffer);
        if (!got || *got == 0) return out;
        out.append(buffer.data(), *got);
    }
}

struct Server {
    fs::path root;
    pid_t pid = 0;
    std::uint16_t base = 0;
};

Server StartServer(const fs::path& bin) {
    Server s;
    char pattern[] = "/tmp/qvbench-query-XXXXXX";
    Check(mkdtemp(pattern) != nullptr, "mkdtemp");
    s.root = pattern;
    for (const char* folder : {"QVService", "QVManager", "QVHttpServer"}) fs::create_directories(s.root / folder);
    fs::copy_file(bin / "qvhttp", s.root / "QVHttpServer" / "qvhttp");
    if (fs::exists(bin / "qvsetup")) {
        fs::copy_file(bin / "qvsetup", s.root / "QVService" / "qvsetup");
        qv::platform::SpawnOptions o;
        o.args = {s.root.string()};
        o.stdinPath = "/dev/null";
        o.stdoutPath = o.stderrPath = (s.root / "qvsetup.out").string();
        auto pid = qv::platform::SpawnProcess((s.root / "QVService" / "qvsetup").string(), o);
        Check(pid && qv::platform::WaitProcess(*pid, 60s), "qvsetup");
    }
    const fs::path data = s.root / "QVManager";
    FillDatabase(qv::RecordsDbPath(data));
    qv::SettingsData settings;
    if (auto read = qv::ReadSettingsDataFile(data / "data")) settings = *read;
    settings.users = {{"admin", "", "", "", 1, 1, 1, 1}};
    settings.databaseInUse = 1;
    settings.databaseFolder = data.string();
    settings.storageRoot = (s.root / "Storage").string();
    Check(qv::WriteSettingsDataFile(data / "data", settings).has_value(), "cannot write the settings");
    std::string ondata;
    for (int i = 0; i < kConsoles; ++i) {
        const std::string address = "127.0.0." + std::to_string(2 + i);
        ondata += char(address.size()) + address + char(5) + "admin";
    }
    std::ofstream(data / "ondata", std::ios::binary) << ondata;
    std::ofstream(data / "restart") << "";

    std::random_device seed;
    s.base = static_cast<std::uint16_t>(20000 + seed() % 20000);
    qv::platform::SpawnOptions o;
    o.extraEnv = {{"QV_PORT_BASE", std::to_string(s.base)}};
    o.stdoutPath = o.stderrPath = (s.root / "qvhttp.out").string();
    auto pid = qv::platform::SpawnProcess((s.root / "QVHttpServer" / "qvhttp").string(), o);
    Check(pid.has_value(), "cannot start qvhttp");
    s.pid = *pid;
    const auto deadline = Clock::now() + 30s;
    for (;;) {
        std::ifstream log(s.root / "QVHttpServer" / "QVHttp.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        if (text.find("QVHttp запущен") != std::string::npos) break;
        Check(Clock::now() < deadline && qv::platform::ProcessAlive(s.pid), "qvhttp did not start");
        std::this_thread::sleep_for(50ms);
    }
    return s;
}

// One console: queries one after the other until `end`; the number done.
int RunConsole(const std::string& address, const Server& server, Clock::time_point end) {
    auto listener = qv::platform::Listener::Listen(address, static_cast<std::uint16_t>(server.base + 1));
    Check(listener.has_value(), "cannot listen on " + address);
    const std::string request = QueryRequest();
    int done = 0;
    while (Clock::now() < end) {
        auto c = qv::platform::Connection::Connect("127.0.0.1", server.base, 5s, address);
        Check(c.has_value(), "cannot connect from " + address);
        (void)c->SetTimeouts(60s, 60s);
        Check(c->WriteAll(request).has_value(), "cannot send the query");
        auto push = listener->Accept();
        Check(push.has_value(), "no result connection");
        (void)push->SetTimeouts(60s, 60s);
        const std::string result = ReadAll(*push);
        Check(WellFormed(result), "a result that does not end as it should (" + std::to_string(result.size()) + " bytes)");
        ++done;
    }
    return done;
}

double OurQueriesPerSecond(const Server& server, std::chrono::seconds run) {
    std::atomic<int> total{0};
    const auto start = Clock::now(), end = start + run;
    std::vector<std::thread> consoles;
    for (int i = 0; i < kConsoles; ++i)
        consoles.emplace_back([&, i] { total += RunConsole("127.0.0." + std::to_string(2 + i), server, end); });
    for (auto& t : consoles) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total / seconds;
}

// Runs `processes` sqlite3 processes on a script of `repeats` SELECTs; seconds taken.
double RunSqlite(const fs::path& db, const fs::path& folder, int processes, int repeats) {
    const fs::path script = folder / "select.sql";
    {
        std::ofstream out(script);
        for (int i = 0; i < repeats; ++i) out << kSelect;
    }
    const auto start = Clock::now();
    std::vector<pid_t> pids;
    for (int i = 0; i < processes; ++i) {
        qv::platform::SpawnOptions o;
        o.args = {"-readonly", db.string()};
        o.stdinPath = script.string();
        o.stdoutPath = "/dev/null";
        auto pid = qv::platform::SpawnProcess("/usr/bin/sqlite3", o);
        Check(pid.has_value(), "cannot start sqlite3");
        pids.push_back(*pid);
    }
    for (pid_t pid : pids) {
        auto status = qv::platform::WaitProcess(pid, 600s);
        Check(status && status->exited && status->code == 0, "sqlite3 failed");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds run(argc > 1 ? std::atoi(argv[1]) : 20);
    ::signal(SIGPIPE, SIG_IGN);
    Server server = StartServer(QV_BIN_DIR);
    const fs::path db = qv::RecordsDbPath(server.root / "QVManager");

    const double ours = OurQueriesPerSecond(server, run);
    std::printf("qvhttp: %.2f queries per second (%d consoles, whole month, %d rows)\n", ours, kConsoles, kRows);

    // Size the sqlite3 scripts so that 16 of them run about as long.
    // A short run first, then one scaled to the run time.
    int repeats = 3;
    double seconds = RunSqlite(db, server.root, kConsoles, repeats);
    repeats = std::max(1, static_cast<int>(repeats * run.count() / seconds));
    seconds = RunSqlite(db, server.root, kConsoles, repeats);
    const double theirs = kConsoles * repeats / seconds;
    std::printf("sqlite3: %.2f queries per second (%d processes, %d each in %.1f s)\n", theirs, kConsoles, repeats,
                seconds);

    qv::platform::TerminateProcess(server.pid);
    (void)qv::platform::WaitProcess(server.pid, 20s);
    std::error_code ec;
    fs::remove_all(server.root, ec);
    std::printf("records query vs sqlite3: %.2f\n", theirs / ours);
    return 0;
}
