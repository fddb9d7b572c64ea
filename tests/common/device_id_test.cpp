#include "common/device_id.h"

#include <gtest/gtest.h>

namespace {

struct KindCase {
    const char* serial;
    qv::DeviceKind kind;
};

class DeviceIdKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(DeviceIdKinds, KindComesFromPositions9To11) {
    auto id = qv::ParseDeviceId(GetParam().serial);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(id->kind, GetParam().kind);
    EXPECT_EQ(id->text, GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, DeviceIdKinds,
    ::testing::Values(KindCase{"KOLVEN_ZS000001", qv::DeviceKind::ZS},
                      KindCase{"KOLVEN_ZS0X0001", qv::DeviceKind::ZSX},
                      KindCase{"KOLVEN_ZK000001", qv::DeviceKind::ZK},
                      KindCase{"KOLVEN_ZK0X0001", qv::DeviceKind::ZKX},
                      KindCase{"KOLVEN_ZM000001", qv::DeviceKind::ZM},
                      KindCase{"KOLVEN_ZM400001", qv::DeviceKind::ZM4},
                      KindCase{"KOLVEN_ZM4X0001", qv::DeviceKind::ZM4},
                      KindCase{"KOLVEN_ZMX00001", qv::DeviceKind::ZM},
                      KindCase{"KOLVEN_ZW000300", qv::DeviceKind::ZWN},
                      KindCase{"KOLVEN_Z1W00000", qv::DeviceKind::Z1W},
                      // The X at position 10 is not the Ethernet mark: that is position 11.
                      KindCase{"KOLVEN_ZSX00001", qv::DeviceKind::ZS}));

TEST(DeviceId, RefusesWhatIsNoRecorderSerial) {
    for (const char* serial : {"KOLVEN_ZS00001",      // 14 characters
                               "KOLVEN_ZS0000001",    // 16 characters
                               "kolven_ZS000001",     // the prefix in lower case
                               "FTDI00_ZS000001",     // another maker
                               "KOLVEN_ZQ000001",     // unknown kind letter
                               " KOLVEN_ZS00001",     // leading blank
                               ""}) {
        auto id = qv::ParseDeviceId(serial);
        EXPECT_FALSE(id) << serial;
        if (!id) {
            EXPECT_FALSE(id.error().message.empty());
        }
    }
}

TEST(DeviceId, KindNames) {
    EXPECT_EQ(qv::DeviceKindName(qv::DeviceKind::ZM4), "ZM4");
    EXPECT_EQ(qv::DeviceKindName(qv::DeviceKind::Z1W), "Z1W");
    EXPECT_EQ(qv::DeviceKindName(qv::DeviceKind::ZSX), "ZSX");
}

}  // namespace

namespace qv {
namespace {

TEST(DeviceId, LineOfTheLineFieldOfARecording) {
    struct Case {
        const char* deviceId;
        int field;
        int line;
    };
    const Case cases[] = {
        {"KOLVEN_ZS000001", 30, 30}, {"KOLVEN_ZM400001", 4, 4},  {"KOLVEN_ZK000001", 11, 1}, {"KOLVEN_ZK000001", 12, 2},
        {"KOLVEN_ZK000001", 21, 3},  {"KOLVEN_ZK0X0001", 42, 8}, {"KOLVEN_ZK000001", 3, 0},  {"KOLVEN_ZK000001", 13, 0},
        {"KOLVEN_ZK000001", 51, 0},  {"KOLVEN_ZK000001", 20, 0}, {"short", 7, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(LineOfLineField(c.deviceId, c.field), c.line) << c.deviceId << " " << c.field;
}

}  // namespace
}  // namespace qv
