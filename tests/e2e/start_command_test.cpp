// The README's first command as a new installation meets it: scripts/start
// installs this build tree into a throwaway PREFIX (the background path, as
// without systemd) and runs the demonstration; one round of
// sim/scenarios/demo.scn, played at double speed (30 s), must come out of
// the installed programs stored once under VoiceData with its trailer and its
// row in Records.db, listed by the sqlite3 command the script prints.
// scripts/stop leaves no program of the installation running; a second start
// (without the demonstration) keeps the data of the first and stores what the
// stop left handed over, so nothing stays in TempData.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include "common/calls_table.h"
#include "common/device_slot_file.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "platform/process/process.h"
#include "sim/scenario.h"
#include "tests/support/install_root.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

constexpr double kSpeed = 2;  // scenario seconds per real second
const std::map<std::string, std::string> kLinePrefix = {{"KOLVEN_ZS00DEMO", "Demo ZS "},
                                                        {"KOLVEN_ZS0XDEMO", "Demo ZSX "}};

struct ScriptRun {
    int code = -1;
    std::string output;
};

// A call of one round of the demonstration.
struct DemoCall {
    std::string lineName;
    double start = 0;   // scenario seconds from the round's start
    double length = 0;  // scenario seconds
};

std::vector<DemoCall> DemoRound() {
    auto scenario = qvsim::LoadScenario(SourcePath("sim/scenarios/demo.scn"));
    EXPECT_TRUE(scenario) << scenario.error().message;
    std::vector<DemoCall> calls;
    if (!scenario) return calls;
    for (const auto& device : scenario->devices) {
        EXPECT_TRUE(kLinePrefix.count(device.serial)) << device.serial << " is not a demonstration recorder";
        std::map<int, std::size_t> open;
        for (const auto& e : device.events) {
            const std::string number = std::to_string(e.line);
            if (e.type == qvsim::EventType::Call) {
                open[e.line] = calls.size();
                calls.push_back({kLinePrefix.at(device.serial) + (e.line < 10 ? "0" : "") + number, e.time, 0});
            } else if (e.type == qvsim::EventType::Hangup) {
                calls[open.at(e.line)].length = e.time - calls[open.at(e.line)].start;
            }
        }
    }
    return calls;
}

// "yyyymmdd" and "hh:mm:ss" as seconds of the epoch (local time).
double RowTime(const CallRow& row) {
    std::tm tm{};
    tm.tm_year = std::stoi(row.date.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(row.date.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(row.date.substr(6, 2));
    tm.tm_hour = std::stoi(row.time.substr(0, 2));
    tm.tm_min = std::stoi(row.time.substr(3, 2));
    tm.tm_sec = std::stoi(row.time.substr(6, 2));
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}
int Seconds(const std::string& hhmmss) {
    return std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(3, 2)) * 60 + std::stoi(hhmmss.substr(6, 2));
}

class StartCommand : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(prefix_);
        env_ = {{"PREFIX", prefix_.string()},
                {"QV_START_BUILD", fs::path(QV_BIN_DIR).parent_path().string()},
                {"QV_NO_SYSTEMD", "1"},
                {"QV_DEMO_SPEED", "2"}};
    }
    void TearDown() override {
        if (fs::exists(prefix_ / "QVService")) Run("stop");
        if (std::getenv("QV_KEEP_TEST_ROOT") == nullptr) fs::remove_all(prefix_);
    }

    ScriptRun Run(const std::string& script, const std::vector<std::string>& args = {},
                  const std::map<std::string, std::string>& extraEnv = {}) {
        const fs::path out = prefix_.string() + "." + script + ".out";
        platform::SpawnOptions options;
        options.args = args;
        options.extraEnv = env_;
        options.extraEnv.insert(extraEnv.begin(), extraEnv.end());
        options.stdinPath = "/dev/null";  // no terminal: nothing may wait for input
        options.stdoutPath = out.string();
        options.stderrPath = out.string();
        ScriptRun run;
        auto pid = platform::SpawnProcess(SourcePath("scripts/" + script).string(), options);
        EXPECT_TRUE(pid) << script;
        if (!pid) return run;
        auto status = platform::WaitProcess(*pid, 300s);
        if (!status) platform::TerminateProcess(*pid, 9), platform::WaitProcess(*pid, 10s);
        run.code = status && status->exited ? status->code : -1;
        run.output = ReadFileBytes(out);
        fs::remove(out);
        return run;
    }

    // Processes whose executable lies below the installation root.
    std::vector<std::string> InstallationProcesses() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code linkError;
            const std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
            if (!linkError && exe.starts_with(prefix_.string() + "/")) found.push_back(pid + " " + exe);
        }
        return found;
    }

    std::string Print(const std::string& what) const {
        const fs::path out = prefix_.string() + ".print";
        platform::SpawnOptions options;
        options.args = {prefix_.string(), "--print", what};
        options.stdoutPath = out.string();
        auto pid = platform::SpawnProcess((prefix_ / "QVService" / "qvsetup").string(), options);
        if (pid) platform::WaitProcess(*pid, 60s);
        std::string value = ReadFileBytes(out);
        fs::remove(out);
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    fs::path VoiceData() const { return prefix_ / "Storage" / "VoiceData"; }
    fs::path TempData() const { return prefix_ / "QVManager" / "TempData"; }

    // Stored recordings: "yyyymmdd/name" -> path.
    std::map<std::string, fs::path> Stored() const {
        std::map<std::string, fs::path> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(VoiceData(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && it->path().filename().string()[0] != '.')
                files[it->path().parent_path().filename().string() + "/" + it->path().filename().string()] = it->path();
        return files;
    }
    std::vector<CallRow> Rows() const {
        auto table = CallsTable::Open(prefix_ / "QVManager" / "Records.db", CallsTable::OpenMode::ReadOnly);
        if (!table) return {};
        return table->Select().value_or(std::vector<CallRow>{});
    }
    // Recordings in progress ('3') or handed over and not yet stored ('0').
    std::vector<std::string> RecordingsInTempData() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(TempData(), ec)) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() == ".wav" && (name[0] == '3' || name[0] == '0')) names.push_back(name);
        }
        return names;
    }
    std::string Logs() const {
        return ReadFileBytes(prefix_ / "QVManager" / "QVService.log") + ReadFileBytes(prefix_ / "QVManager" / "QVManager.log") +
               ReadFileBytes(prefix_ / "QVService" / "qvservice.out");
    }

    const fs::path prefix_ = fs::temp_directory_path() / ("qvstart-" + std::to_string(::getpid()));
    std::map<std::string, std::string> env_;
};

TEST_F(StartCommand, DemonstrationRoundIsStoredAndIndexedAndStopLeavesNothingRunning) {
    const std::vector<DemoCall> round = DemoRound();
    ASSERT_GE(round.size(), 10u);

    // First start: no recorder (--demo), no password and no terminal.
    const ScriptRun first = Run("start", {"--demo"});
    ASSERT_EQ(first.code, 0) << first.output;
    for (const std::string& said : {std::string("simulated recorders stand in for USB"), std::string("scripts/stop"),
                                    std::string("--no-demo"), VoiceData().string(), std::string("QVService.log"),
                                    std::string("No user was created: QV_ADMIN_PASSWORD was not set")})
        EXPECT_NE(first.output.find(said), std::string::npos) << said << " not said:\n" << first.output;
    EXPECT_EQ(Print("users"), "0");

    // One round: every call stored and indexed.
    const bool stored = WaitUntil([&] { return Rows().size() >= round.size() && Stored().size() >= round.size(); },
                                  std::chrono::seconds(static_cast<int>(60 / kSpeed) + 60));
    ASSERT_TRUE(stored) << "rows " << Rows().size() << ", files " << Stored().size() << "\n" << Logs();

    // The printed sqlite3 command lists the rows.
    const auto at = first.output.find("sqlite3 ");
    ASSERT_NE(at, std::string::npos) << first.output;
    const std::string command = first.output.substr(at, first.output.find('\n', at) - at);
    const fs::path listed = prefix_.string() + ".rows";
    platform::SpawnOptions sh;
    sh.args = {"-c", command};
    sh.stdoutPath = listed.string();
    auto pid = platform::SpawnProcess("/bin/sh", sh);
    ASSERT_TRUE(pid);
    auto status = platform::WaitProcess(*pid, 60s);
    ASSERT_TRUE(status && status->exited && status->code == 0) << command;
    const std::string rowsText = ReadFileBytes(listed);
    fs::remove(listed);
    EXPECT_GE(static_cast<std::size_t>(std::count(rowsText.begin(), rowsText.end(), '\n')), round.size()) << rowsText;
    EXPECT_NE(rowsText.find("|Demo ZSX 01"), std::string::npos) << rowsText;

    const ScriptRun stop = Run("stop");
    EXPECT_EQ(stop.code, 0) << stop.output;
    EXPECT_NE(stop.output.find("no program of " + prefix_.string() + " runs"), std::string::npos) << stop.output;
    EXPECT_EQ(InstallationProcesses(), std::vector<std::string>{});
    const std::vector<CallRow> firstRows = Rows();

    // Second start: the first user from QV_ADMIN_PASSWORD, no demonstration;
    // the data of the first run is kept and what the stop left is stored.
    const ScriptRun second = Run("start", {"--no-demo"}, {{"QV_ADMIN_PASSWORD", "demo pass 1"}});
    ASSERT_EQ(second.code, 0) << second.output;
    EXPECT_EQ(second.output.find("simulated recorders"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("No user was created"), std::string::npos) << second.output;
    EXPECT_FALSE(fs::exists(prefix_ / "QVService" / "quorvox.env")) << "the service reads USB again";
    EXPECT_EQ(Print("users"), "1");
    EXPECT_TRUE(WaitUntil([&] { return RecordingsInTempData().empty(); }, 60s)) << Logs();
    const ScriptRun stopAgain = Run("stop");
    EXPECT_EQ(stopAgain.code, 0) << stopAgain.output;
    EXPECT_EQ(InstallationProcesses(), std::vector<std::string>{});

    // Nothing left in TempData; every row has its file, every file its row, once.
    EXPECT_EQ(RecordingsInTempData(), std::vector<std::string>{});
    const std::map<std::string, fs::path> files = Stored();
    const std::vector<CallRow> rows = Rows();
    EXPECT_EQ(rows.size(), files.size());
    std::set<std::string> rowFiles;
    for (const CallRow& row : rows) {
        std::string digits = row.time;
        std::erase(digits, ':');
        const std::string file = row.date + "/" + row.co + digits + ".wav";
        EXPECT_TRUE(rowFiles.insert(file).second) << "two rows for " << file;
        EXPECT_TRUE(files.count(file)) << "no file for the row " << file;
        EXPECT_TRUE(row.co.starts_with("Demo ")) << row.co;
    }
    for (const CallRow& kept : firstRows) {
        std::string digits = kept.time;
        std::erase(digits, ':');
        EXPECT_TRUE(rowFiles.count(kept.date + "/" + kept.co + digits + ".wav")) << "the second start lost " << kept.co;
    }
    for (const auto& [name, path] : files) {
        const std::string bytes = ReadFileBytes(path);
        ASSERT_GT(bytes.size(), kAlawWavHeaderSize + kRecordTrailerSize) << name;
        const auto header = AlawWavHeader(static_cast<std::uint32_t>(bytes.size() - kAlawWavHeaderSize - kRecordTrailerSize));
        EXPECT_EQ(bytes.substr(0, kAlawWavHeaderSize), std::string(header.begin(), header.end())) << name;
        EXPECT_EQ(FileEndsWithTrailer(path).value_or(false), true) << name;
    }

    // Each call of the first round once, at its time in the round, about its length.
    double roundStart = 1e300;
    for (const CallRow& row : rows)
        if (row.co == round.front().lineName) roundStart = std::min(roundStart, RowTime(row) - round.front().start / kSpeed);
    for (const DemoCall& call : round) {
        int found = 0;
        for (const CallRow& row : rows) {
            if (row.co != call.lineName || std::fabs(RowTime(row) - (roundStart + call.start / kSpeed)) > 2.5) continue;
            ++found;
            EXPECT_GE(Seconds(row.length), call.length - 1) << call.lineName << " at " << call.start;
            EXPECT_LE(Seconds(row.length), call.length + 2) << call.lineName << " at " << call.start;
        }
        EXPECT_EQ(found, 1) << call.lineName << " at " << call.start << " s of the round";
    }
}

TEST_F(StartCommand, DemonstrationAskedForWithoutAFreeRecordFailsAndStartsNothing) {
    // An installation whose five ZS records all belong to real recorders.
    std::string zs = NewSlotFileContent(SlotFileKind::ZS);
    for (int r = 0; r < 5; ++r) zs.replace(r * 2001 + 5, 15, "KOLVEN_ZS00000" + std::to_string(r));
    fs::create_directories(prefix_ / "QVManager");
    WriteFileBytes(prefix_ / "QVManager" / "ZS", zs);

    const ScriptRun run = Run("start", {"--demo"}, {{"QV_ADMIN_PASSWORD", "pw"}});
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("no free record"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFileBytes(prefix_ / "QVManager" / "ZS"), zs) << "the real recorders' records are untouched";
    EXPECT_EQ(InstallationProcesses(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::test
