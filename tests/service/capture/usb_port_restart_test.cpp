#include "service/capture/usb_port_restart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using qv::test::ReadFileBytes;

namespace {

class UsbPortRestart : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = qv::test::UniqueTestPath("qv-portrestart");
        fs::remove_all(base_);
        config_.dataFolder = base_ / "QVManager";
        config_.sysfsRoot = base_ / "sys";
        fs::create_directories(config_.dataFolder);
        fs::path d = config_.sysfsRoot / "bus/usb/devices/2-1.4";
        fs::create_directories(d);
        std::ofstream(d / "serial") << "KOLVEN_S00000007\n";
        std::ofstream(d / "idVendor") << "0403\n";
        std::ofstream(d / "idProduct") << "6001\n";
        std::ofstream(d / "authorized") << "1\n";
    }
    void TearDown() override { fs::remove_all(base_); }

    std::vector<std::string> LogMessages() {
        std::vector<std::string> messages;
        std::istringstream in(ReadFileBytes(config_.dataFolder / "QVService.log"));
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line not ended by CR LF: " << line;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // "dd.mm.yyyy hh:mm:ss " then the message
            EXPECT_GT(line.size(), 20u);
            EXPECT_EQ(line[2], '.');
            EXPECT_EQ(line[13], ':');
            messages.push_back(line.size() > 20 ? line.substr(20) : line);
        }
        return messages;
    }
    bool Flag(const char* name) { return fs::exists(config_.dataFolder / name); }
    std::string Authorized() {
        return ReadFileBytes(config_.sysfsRoot / "bus/usb/devices/2-1.4/authorized").substr(0, 1);
    }

    fs::path base_;
    qvservice::UsbPortRestartConfig config_;
};

TEST_F(UsbPortRestart, InstanceIdOfADevice) {
    EXPECT_EQ(qvservice::UsbInstanceId("KOLVEN_S00000007"), "USB\\VID_0403&PID_6001\\KOLVEN_S00000007");
}

TEST_F(UsbPortRestart, DisableThenEnableOfAnAttachedRecorder) {
    const std::string id = qvservice::UsbInstanceId("KOLVEN_S00000007");
    EXPECT_TRUE(qvservice::SetUsbPortState(config_, id, 0));
    EXPECT_EQ(Authorized(), "0");
    EXPECT_TRUE(qvservice::SetUsbPortState(config_, id, 1));
    EXPECT_EQ(Authorized(), "1");
    EXPECT_TRUE(Flag("noer1"));
    EXPECT_TRUE(Flag("noer2"));
    EXPECT_FALSE(Flag("er1"));
    EXPECT_FALSE(Flag("er2"));
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Попытка отключить usb порт...Успешно.",
                                                       "Попытка подключить usb порт...Успешно."}));
}

TEST_F(UsbPortRestart, ARecorderThatIsNotAttachedLeavesTheFailureFlags) {
    const std::string id = qvservice::UsbInstanceId("KOLVEN_S00000099");
    EXPECT_FALSE(qvservice::SetUsbPortState(config_, id, 0));
    EXPECT_FALSE(qvservice::SetUsbPortState(config_, id, 5));  // any non-zero state enables
    EXPECT_TRUE(Flag("er1"));
    EXPECT_TRUE(Flag("er2"));
    EXPECT_FALSE(Flag("noer1"));
    EXPECT_EQ(Authorized(), "1");
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Попытка отключить usb порт...Ошибка.",
                                                       "Попытка подключить usb порт...Ошибка."}));
}

TEST_F(UsbPortRestart, AFailedSysfsWriteIsReportedAsAFailure) {
    fs::path attribute = config_.sysfsRoot / "bus/usb/devices/2-1.4/authorized";
    fs::remove(attribute);
    fs::create_directory(attribute);  // the write cannot succeed
    EXPECT_FALSE(qvservice::SetUsbPortState(config_, qvservice::UsbInstanceId("KOLVEN_S00000007"), 0));
    EXPECT_TRUE(Flag("er1"));
    EXPECT_FALSE(Flag("noer1"));
}

TEST_F(UsbPortRestart, AStaleFailureFlagStaysBesideALaterSuccess) {
    { std::ofstream(config_.dataFolder / "er1") << "old"; }
    { std::ofstream(config_.dataFolder / "noer1") << "stale content"; }
    EXPECT_TRUE(qvservice::SetUsbPortState(config_, qvservice::UsbInstanceId("KOLVEN_S00000007"), 0));
    EXPECT_EQ(ReadFileBytes(config_.dataFolder / "er1"), "old");
    EXPECT_TRUE(Flag("noer1"));
    EXPECT_EQ(ReadFileBytes(config_.dataFolder / "noer1"), "") << "the flag file is created empty";
}

}  // namespace
