#include "common/ip_call_data_file.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace std::string_literals;

namespace {

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

IpCallData Call() {
    IpCallData d;
    d.startText = "17.03.2024 09 15 00";
    d.deviceId = "KOLVEN_ZWN00003";
    d.line = 1;
    d.numberA = "201";
    d.numberB = "555";
    d.incoming = true;
    return d;
}

}  // namespace

TEST(IpCallDataFile, GoldenFile) {
    const std::string expected =
        "17.03.2024 09 15 00" "KOLVEN_ZWN00003" "01" "201" + Blanks(27) + "555" + Blanks(37) + "1";
    ASSERT_EQ(expected.size(), 107u);
    auto built = BuildIpCallDataFile(Call());
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(*built, expected);
}

TEST(IpCallDataFile, CutsAndLineDigits) {
    IpCallData d = Call();
    d.line = 40;
    d.numberA = std::string(31, 'a');
    d.numberB = std::string(45, 'b');
    d.incoming = false;
    auto built = BuildIpCallDataFile(d);
    ASSERT_TRUE(built);
    EXPECT_EQ(*built, "17.03.2024 09 15 00" "KOLVEN_ZWN00003" "40" + std::string(30, 'a') + std::string(40, 'b') + "0");

    d.line = 0;
    EXPECT_FALSE(BuildIpCallDataFile(d));
    d.line = 1;
    d.deviceId = "SHORT";
    EXPECT_FALSE(BuildIpCallDataFile(d));
}

TEST(IpCallDataFile, ParsesWhatItBuilds) {
    IpCallData d = Call();
    d.numberA = "Иванов";
    auto parsed = ParseIpCallDataFile(*BuildIpCallDataFile(d));
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->startText, d.startText);
    EXPECT_EQ(parsed->deviceId, d.deviceId);
    EXPECT_EQ(parsed->line, 1);
    EXPECT_EQ(parsed->numberA, "Иванов");
    EXPECT_EQ(parsed->numberB, "555");
    EXPECT_TRUE(parsed->incoming);
}

TEST(IpCallDataFile, RejectsBadFiles) {
    const std::string good = *BuildIpCallDataFile(Call());
    auto with = [&](std::size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"106 bytes", good.substr(0, 106)},
        {"108 bytes", good + "0"},
        {"zero byte", with(50, '\0')},
        {"direction", with(106, 'x')},
        {"line", with(34, 'a')},
        {"start text", with(2, '/')},
    };
    for (const auto& c : cases) EXPECT_FALSE(ParseIpCallDataFile(c.bytes)) << c.what;
}

TEST(IpCallDataFile, Name) { EXPECT_EQ(IpCallDataFileName(99), "ipcalldatas99"); }

namespace qv {
namespace {

TEST(IpCallDataFileName, ExactNamesOnly) {
    for (std::uint32_t n : {0u, 7u, 99u}) EXPECT_TRUE(IsIpCallDataFileName(IpCallDataFileName(n))) << n;
    for (const char* other : {"ipx1", "ip1", "ipcalldatas", "ipcalldatas100", "ipcalldatas07", "ipcalldatas1.tmp",
                              "IPCALLDATAS1", "ipcalldata1", ".ipcalldatas1.tmp-1-2"})
        EXPECT_FALSE(IsIpCallDataFileName(other)) << other;
}

}  // namespace
}  // namespace qv
