#include "platform/usb/usb_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using namespace qv::platform::usb;

namespace {

// A sysfs tree with a root hub (no serial), an FTDI recorder and another device.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = qv::test::UniqueTestPath("qv-sysfs");
        fs::remove_all(root_);
        Device("usb1", "", "1d6b", "0002");
        Device("1-1", "KOLVEN_S00000001", "0403", "6001");
        Device("1-2", "OTHER0001", "046d", "c52b");
    }
    void TearDown() override { fs::remove_all(root_); }
    void Device(const std::string& name, const std::string& serial, const std::string& vid, const std::string& pid) {
        fs::path d = root_ / "bus/usb/devices" / name;
        fs::create_directories(d);
        if (!serial.empty()) std::ofstream(d / "serial") << serial << "\n";
        std::ofstream(d / "idVendor") << vid << "\n";
        std::ofstream(d / "idProduct") << pid << "\n";
        std::ofstream(d / "authorized") << "1\n";
    }
    std::string Authorized(const std::string& name) {
        return qv::test::ReadFileBytes(root_ / "bus/usb/devices" / name / "authorized").substr(0, 1);
    }
    fs::path root_;
};

TEST_F(FakeSysfs, FindsTheDeviceBySerialAndIds) {
    struct Case {
        UsbDeviceMatch match;
        const char* expected;  // folder name, or nullptr for "not found"
    } cases[] = {
        {{"KOLVEN_S00000001", "0403", "6001"}, "1-1"},
        {{"KOLVEN_S00000001", "", ""}, "1-1"},
        {{"KOLVEN_S00000001", "0403", "6010"}, nullptr},
        {{"KOLVEN_S0000000", "", ""}, nullptr},
        {{"OTHER0001", "046D", "C52B"}, "1-2"},
    };
    for (const auto& c : cases) {
        auto found = FindUsbDevice(root_, c.match);
        if (c.expected == nullptr) {
            ASSERT_FALSE(found) << c.match.serial;
            EXPECT_NE(found.error().message.find("not attached"), std::string::npos);
        } else {
            ASSERT_TRUE(found) << c.match.serial << ": " << found.error().message;
            EXPECT_EQ(found->filename(), c.expected);
        }
    }
}

TEST_F(FakeSysfs, WritesAuthorizedOfThatDeviceOnly) {
    UsbDeviceMatch match{"KOLVEN_S00000001", "0403", "6001"};
    ASSERT_TRUE(SetUsbDeviceAuthorized(root_, match, false));
    EXPECT_EQ(Authorized("1-1"), "0");
    EXPECT_EQ(Authorized("1-2"), "1");
    ASSERT_TRUE(SetUsbDeviceAuthorized(root_, match, true));
    EXPECT_EQ(Authorized("1-1"), "1");
}

TEST_F(FakeSysfs, AnUnwritableAttributeIsAFailure) {
    fs::remove(root_ / "bus/usb/devices/1-1/authorized");
    fs::create_directory(root_ / "bus/usb/devices/1-1/authorized");
    auto status = SetUsbDeviceAuthorized(root_, {"KOLVEN_S00000001", "", ""}, false);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message.find("authorized"), std::string::npos);
}

TEST(UsbPort, MissingSysfsTreeIsAFailureNotACrash) {
    auto found = FindUsbDevice("/nonexistent/qv-sysfs", {"KOLVEN_S00000001", "", ""});
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().message.find("cannot list"), std::string::npos);
}

}  // namespace
