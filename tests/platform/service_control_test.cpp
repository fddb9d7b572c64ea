#include "platform/service/service_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

class ServiceControlTest : public ::testing::Test {
protected:
    // A stand-in for systemctl: a shell script that logs its arguments.
    std::string Program(const std::string& body) {
        const auto path = folder_ / "systemctl";
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> \"" << (folder_ / "calls").string() << "\"\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
    std::string Calls() {
        std::ifstream in(folder_ / "calls");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    test::TempFolder folder_{"svcctl"};
};

TEST_F(ServiceControlTest, OnlyEnabledIsAutomatic) {
    struct Case {
        std::string body;
        bool autostart;
    };
    const Case cases[] = {
        {"echo enabled\n", true},
        {"echo disabled\nexit 1\n", false},
        {"echo static\n", false},
        {"echo masked\nexit 1\n", false},
        {"echo enabled-runtime\n", false},
    };
    for (const Case& c : cases) {
        SystemctlServiceControl control(Program(c.body));
        auto answer = control.IsAutostart();
        ASSERT_TRUE(answer) << c.body << answer.error().message;
        EXPECT_EQ(*answer, c.autostart) << c.body;
    }
    EXPECT_NE(Calls().find("is-enabled quorvox.service\n"), std::string::npos) << Calls();
}

TEST_F(ServiceControlTest, EnableAndDisableRunSystemctlAndItsFailureIsAnError) {
    SystemctlServiceControl control(Program(""));
    ASSERT_TRUE(control.SetAutostart(true));
    ASSERT_TRUE(control.SetAutostart(false));
    EXPECT_EQ(Calls(), "enable quorvox.service\ndisable quorvox.service\n");
    auto refused = SystemctlServiceControl(Program("exit 1\n")).SetAutostart(true);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("enable quorvox.service ended with 1"), std::string::npos)
        << refused.error().message;
    EXPECT_FALSE(SystemctlServiceControl((folder_ / "none").string()).SetAutostart(false));
}

TEST_F(ServiceControlTest, AServiceManagerThatCannotBeAskedIsAnError) {
    // No answer on standard output (no bus), a missing program, a program
    // that hangs: each an error, the hanging one within the time-out.
    EXPECT_FALSE(SystemctlServiceControl(Program("echo 'Failed to connect to bus' >&2\nexit 1\n")).IsAutostart());
    EXPECT_FALSE(SystemctlServiceControl((folder_ / "none").string()).IsAutostart());
    SystemctlServiceControl hanging(Program("exec sleep 30\n"), std::string(kCaptureServiceUnit), 500ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(hanging.IsAutostart());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace qv::platform
