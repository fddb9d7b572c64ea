#include "service/capture/child_programs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/process/process.h"
#include "tests/support/install_root.h"

namespace qvservice {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;

class ChildProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("children-test-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path Script(const std::string& name, const std::string& body) {
        fs::path path = folder_ / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    LogFn Log() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    bool Logged(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    static bool Reaped(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

    fs::path folder_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(ChildProgramsTest, AnEarlyExitIsReapedAndLogged) {
    ChildPrograms children(Log());
    pid_t pid = children.Start("Stub", Script("early", "exit 3"));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitUntil([&] { return !children.Running(pid); }, 30s));
    EXPECT_TRUE(WaitUntil([&] { return Reaped(pid); }, 30s)) << "no zombie is left";
    EXPECT_TRUE(Logged("Stub завершился (pid " + std::to_string(pid) + ", код 3)"));
    children.Stop(pid, 1s);  // an ended child: nothing to do
}

TEST_F(ChildProgramsTest, StopEndsAChildWithSigterm) {
    ChildPrograms children(Log());
    pid_t pid = children.Start("Stub", Script("sleeper", "exec sleep 1000"));
    ASSERT_GT(pid, 0);
    children.Stop(pid, 30s);
    EXPECT_FALSE(children.Running(pid));
    EXPECT_TRUE(Reaped(pid));
    EXPECT_TRUE(Logged("Stub завершился (pid " + std::to_string(pid) + ", сигнал 15)"));
    EXPECT_FALSE(Logged("SIGKILL"));
}

TEST_F(ChildProgramsTest, AChildThatIgnoresSigtermIsKilledAfterItsGrace) {
    ChildPrograms children(Log());
    fs::path ready = folder_ / "ready";
    pid_t pid = children.Start("Stub", Script("stubborn", "trap '' TERM\ntouch " + ready.string() +
                                                              "\nwhile :; do sleep 1; done"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(ready); }, 30s)) << "the trap is set";
    children.Stop(pid, 300ms);
    EXPECT_TRUE(Reaped(pid));
    EXPECT_TRUE(Logged("SIGKILL"));
    EXPECT_TRUE(Logged("Stub завершился (pid " + std::to_string(pid) + ", сигнал 9)"));
}

TEST_F(ChildProgramsTest, AMissingProgramIsLoggedAndGivesNoPid) {
    ChildPrograms children(Log());
    EXPECT_EQ(children.Start("Stub", folder_ / "absent"), 0);
    EXPECT_TRUE(Logged("Stub не запущен"));
    children.Stop(0, 1s);
}

// The start times a script appended to `file`, one per line (seconds).
std::vector<double> StartTimes(const fs::path& file) {
    std::vector<double> times;
    std::istringstream in(ReadFileBytes(file));
    for (double t; in >> t;) times.push_back(t);
    return times;
}

TEST_F(ChildProgramsTest, AChildThatKeepsDyingIsRestartedWithAGrowingDelay) {
    ChildPrograms children(Log());
    const fs::path starts = folder_ / "starts";
    Supervision supervision;
    supervision.restart = true;
    supervision.firstDelay = 200ms;
    supervision.longestDelay = 800ms;
    std::atomic<int> restarted{0};
    supervision.restarted = [&](pid_t) { ++restarted; };
    const pid_t first = children.Start("Stub", Script("dies", "date +%s.%N >> " + starts.string() + "\nexit 4"),
                                       supervision);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitUntil([&] { return StartTimes(starts).size() >= 6; }, 60s)) << "restarts: " << restarted;
    children.StopProgram("Stub", 5s);
    const std::vector<double> times = StartTimes(starts);
    // 200, 400, 800 ms, then at most 800 ms: never sooner than the delay.
    const double delays[] = {0.2, 0.4, 0.8, 0.8, 0.8};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_GE(times[i + 1] - times[i], delays[i] - 0.02) << "restart " << i + 1;
    EXPECT_TRUE(Logged("Stub завершился (pid " + std::to_string(first) + ", код 4)"));
    EXPECT_TRUE(Logged("Stub завершился без запроса на останов: перезапуск через 200 мс"));
    EXPECT_TRUE(Logged("перезапуск через 800 мс"));
    EXPECT_GE(restarted.load(), 5);

    // Stopped: no start follows, even one that was waiting for its delay.
    const std::size_t count = StartTimes(starts).size();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(StartTimes(starts).size(), count);
}

TEST_F(ChildProgramsTest, AKilledChildIsRestartedAfterItsHookAndAStoppedOneIsNot) {
    ChildPrograms children(Log());
    const fs::path flag = folder_ / "flag";
    const fs::path seen = folder_ / "seen";
    Supervision supervision;
    supervision.restart = true;
    supervision.beforeRestart = [&] { std::ofstream(flag) << "x"; };
    std::atomic<pid_t> current{0};
    supervision.restarted = [&](pid_t pid) { current = pid; };
    // Each start notes whether the hook's flag was there, then waits.
    const fs::path script =
        Script("waits", "if [ -e " + flag.string() + " ]; then echo yes >> " + seen.string() + "; else echo no >> " +
                            seen.string() + "; fi\nexec sleep 1000");
    const pid_t first = children.Start("Stub", script, supervision);
    ASSERT_GT(first, 0);
    current = first;
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(seen) == "no\n"; }, 30s));
    ASSERT_TRUE(qv::platform::TerminateProcess(first, SIGKILL));
    ASSERT_TRUE(WaitUntil([&] { return current != first && children.Running(current); }, 30s));
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(seen) == "no\nyes\n"; }, 30s)) << ReadFileBytes(seen);
    EXPECT_TRUE(Logged("Stub завершился (pid " + std::to_string(first) + ", сигнал 9)"));
    EXPECT_TRUE(Logged("перезапуск через 1 с"));

    // Asked to end: it stays ended.
    const pid_t second = current;
    children.Stop(second, 30s);
    EXPECT_TRUE(Reaped(second));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(current.load(), second);
    EXPECT_EQ(ReadFileBytes(seen), "no\nyes\n");
}

TEST_F(ChildProgramsTest, StopProcessesOfProgramMatchesTheExactExecutable) {
    fs::create_directories(folder_ / "ours");
    fs::create_directories(folder_ / "other");
    fs::copy_file("/bin/sleep", folder_ / "ours" / "qvcti");
    fs::copy_file("/bin/sleep", folder_ / "other" / "qvcti");
    qv::platform::SpawnOptions options;
    options.args = {"1000"};
    auto ours = qv::platform::SpawnProcess((folder_ / "ours" / "qvcti").string(), options);
    auto other = qv::platform::SpawnProcess((folder_ / "other" / "qvcti").string(), options);
    ASSERT_TRUE(ours && other);
    qv::test::ChildProcess oursChild(*ours), otherChild(*other);
    const fs::path exe = fs::canonical(folder_ / "ours" / "qvcti");
    ASSERT_TRUE(WaitUntil([&] { return qv::platform::FindProcessesByExe(exe.string()).size() == 1; }, 30s));

    EXPECT_EQ(StopProcessesOfProgram("QVCti", exe, 30s, Log()), 1);

    EXPECT_EQ(oursChild.Wait(30s), 128 + SIGTERM);
    EXPECT_TRUE(otherChild.running()) << "a program of the same name elsewhere is not ours";
    EXPECT_TRUE(Logged("QVCti остановлен (pid " + std::to_string(*ours) + ")"));
}

}  // namespace
}  // namespace qvservice
