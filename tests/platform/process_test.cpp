#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

using namespace qv::platform;
using namespace std::chrono_literals;

TEST(Process, SpawnsWaitsAndReportsExitCode) {
    SpawnOptions options;
    options.args = {"-c", "exit 7"};
    auto pid = SpawnProcess("/bin/sh", options);
    ASSERT_TRUE(pid);
    auto status = WaitProcess(*pid, 10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 7);
}

TEST(Process, MissingProgramIsAFailureNotAChild) {
    std::string error;
    EXPECT_FALSE(SpawnProcess("/nonexistent/qvnothing", {}, &error));
    EXPECT_NE(error.find("/nonexistent/qvnothing"), std::string::npos);
}

TEST(Process, TerminateEndsAChildAndFindByExeSeesIt) {
    SpawnOptions options;
    options.args = {"30"};
    auto pid = SpawnProcess("/bin/sleep", options);
    ASSERT_TRUE(pid);
    EXPECT_FALSE(WaitProcess(*pid, 50ms)) << "sleep ended too early";
    std::string exe = "/proc/" + std::to_string(*pid) + "/exe";
    auto seen = FindProcessesByExe(std::filesystem::read_symlink(exe).string());
    EXPECT_NE(std::find(seen.begin(), seen.end(), *pid), seen.end());
    EXPECT_TRUE(TerminateProcess(*pid, SIGTERM));
    auto status = WaitProcess(*pid, 10s);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->code, SIGTERM);
    EXPECT_FALSE(ProcessAlive(*pid));
}

TEST(Process, ChildGetsExtraEnvironment) {
    SpawnOptions options;
    options.args = {"-c", "test \"$QV_PROBE\" = yes"};
    options.extraEnv["QV_PROBE"] = "yes";
    auto pid = SpawnProcess("/bin/sh", options);
    ASSERT_TRUE(pid);
    auto status = WaitProcess(*pid, 10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}
