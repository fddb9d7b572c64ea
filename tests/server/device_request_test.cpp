// The checks every device request makes before a DeviceId or a number names
// a file: only a recorder's exact serial number, only plain decimal digits.
#include <gtest/gtest.h>

#include "server/console/requests/device_request.h"

namespace qvhttp {
namespace {

TEST(DeviceRequestInput, OnlyARecordersExactSerialNumberIsADeviceId) {
    struct Case {
        std::string text;
        bool accepted;
        qv::DeviceKind kind = qv::DeviceKind::ZS;
    };
    const Case cases[] = {
        {"KOLVEN_ZS000001", true, qv::DeviceKind::ZS},
        {"KOLVEN_ZS0X0001", true, qv::DeviceKind::ZSX},
        {"KOLVEN_ZM400001", true, qv::DeviceKind::ZM4},
        {"KOLVEN_Z1000001", true, qv::DeviceKind::Z1W},
        {"KOLVEN_ZW__0001", true, qv::DeviceKind::ZWN},
        {"KOLVEN_../ZS000", false},  // a path
        {"KOLVEN_ZS00000a", false},  // lower case
        {"kolven_ZS000001", false},
        {"KOLVENXZS000001", false},  // the underscore after the maker
        {"KOLVEN_ZS00001", false},   // 14 characters
        {"KOLVEN_ZS0000001", false}, // 16
        {"KOLVEN_ZQ000001", false},  // no such kind
        {"KOLVEN_ZS 00001", false},
        {"KOLVEN_ZS0000/1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        auto id = CheckedDeviceId(c.text);
        EXPECT_EQ(id.has_value(), c.accepted) << c.text;
        if (id && c.accepted) {
            EXPECT_EQ(id->kind, c.kind) << c.text;
            EXPECT_EQ(id->text, c.text);
        }
    }
}

TEST(DeviceRequestInput, NumbersArePlainDecimalDigits) {
    EXPECT_EQ(DecimalNumber("0"), 0u);
    EXPECT_EQ(DecimalNumber("17"), 17u);
    EXPECT_EQ(DecimalNumber("999999999"), 999999999u);
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1x", "0x10", "1000000000", "٣"})
        EXPECT_FALSE(DecimalNumber(bad)) << bad;
}

}  // namespace
}  // namespace qvhttp
