#include <gtest/gtest.h>

#include "manager/tempdata_watcher.h"
#include "tests/manager/fixtures.h"

namespace qvmanager {
namespace {

using namespace qvtest;

class ResolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("qv-resolve-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        InstallRecorder(folder_, kZmDevice, 4, {{2, "Продажи/1"}, {0, "ZM one"}});
        InstallRecorder(folder_, kZsDevice, 1, {{4, "Sales 5"}, {29, "Line thirty"}});
        InstallRecorder(folder_, kZkDevice, 0, {{1, "port1 pair2"}, {2, "port2 pair1"}, {7, "port4 pair2"}});
        InstallRecorder(folder_, kZwnDevice, 0, {{39, "ip forty"}});
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(ResolveTest, FindsTheLineNameInTheRecordersSlot) {
    const auto start = Start(5, 3, 2024, 9, 15, 0);
    struct Case {
        std::string device;
        int line;
        std::string lineName;
        qv::DeviceKind kind;
        bool zm;
    } cases[] = {
        {kZmDevice, 3, "Продажи/1", qv::DeviceKind::ZM, true},
        {kZmDevice, 1, "ZM one", qv::DeviceKind::ZM, true},
        {kZsDevice, 5, "Sales 5", qv::DeviceKind::ZS, false},
        {kZsDevice, 30, "Line thirty", qv::DeviceKind::ZS, false},
        {kZkDevice, 12, "port1 pair2", qv::DeviceKind::ZK, false},
        {kZkDevice, 21, "port2 pair1", qv::DeviceKind::ZK, false},
        {kZkDevice, 42, "port4 pair2", qv::DeviceKind::ZK, false},
        {kZwnDevice, 40, "ip forty", qv::DeviceKind::ZWN, false},
        {kZsDevice, 2, "", qv::DeviceKind::ZS, false},  // a line without a name
    };
    for (const Case& c : cases) {
        const std::string name = RawName('0', start, c.device, c.line);
        auto job = ResolveRecording(folder_, name);
        ASSERT_TRUE(job) << name << ": " << job.error().message;
        EXPECT_EQ(job->rawName, name);
        EXPECT_EQ(job->lineName, c.lineName) << name;
        EXPECT_EQ(job->kind, c.kind) << name;
        EXPECT_EQ(job->zm, c.zm) << name;
    }
}

TEST_F(ResolveTest, TheFirstRecordHoldingTheDeviceIdWins) {
    InstallRecorder(folder_, kZmDevice, 1, {{2, "first record"}});
    auto job = ResolveRecording(folder_, RawName('0', Start(5, 3, 2024, 9, 15, 0), kZmDevice, 3));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->lineName, "first record");
}

TEST_F(ResolveTest, RefusesWhatItCannotPlace) {
    const auto start = Start(5, 3, 2024, 9, 15, 0);
    const std::string cases[] = {
        RawName('0', start, "KOLVEN_ZM000999", 1),  // in no record
        RawName('0', start, kZmDevice, 5),          // ZM records have four lines
        RawName('0', start, kZkDevice, 5),          // ZK line fields have two digits
        RawName('0', start, kZkDevice, 51),         // port 5
        RawName('0', start, "KOLVEN_ZQ000001", 1),  // no such kind
        "0garbage.wav",
        "017.03.2024 9 15 00 KOLVEN_ZM000045 - 3.wav",
    };
    for (const std::string& name : cases) EXPECT_FALSE(ResolveRecording(folder_, name)) << name;
    fs::remove(folder_ / "ZS");
    EXPECT_FALSE(ResolveRecording(folder_, RawName('0', start, kZsDevice, 5)));
}

}  // namespace
}  // namespace qvmanager
