#include "service/capture/child_programs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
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
