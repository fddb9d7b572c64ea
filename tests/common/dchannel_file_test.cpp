#include "common/dchannel_file.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace std::string_literals;

namespace {
std::string Blanks(std::size_t n) { return std::string(n, ' '); }
}  // namespace

TEST(DChannelFile, GoldenReport) {
    // Channel octet 0x81 gives channel 1; four-digit numbers, 46 blanks each.
    const std::string expected = "\x01" "1234" + Blanks(46) + "5678" + Blanks(46);
    EXPECT_EQ(BuildDChannelFile({1, "1234", "5678"}), expected);
    EXPECT_EQ(expected.size(), 101u);
}

TEST(DChannelFile, LongNumbersAreCutAtFifty) {
    const std::string digits60(60, '7');
    const std::string file = BuildDChannelFile({30, digits60, ""});
    EXPECT_EQ(file, "\x1E" + std::string(50, '7') + Blanks(50));
}

TEST(DChannelFile, ReadsAsTheRecordManagerDoes) {
    auto r = ParseDChannelFile("\x07" "201" + Blanks(47) + "5123" + Blanks(46));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->channel, 7);
    EXPECT_EQ(r->calledNumber, "201");
    EXPECT_EQ(r->callingNumber, "5123");

    // Short file: missing bytes are blanks; a zero byte ends a number.
    auto shortFile = ParseDChannelFile("\x07" "201");
    ASSERT_TRUE(shortFile);
    EXPECT_EQ(shortFile->calledNumber, "201");
    EXPECT_EQ(shortFile->callingNumber, "");
    auto zero = ParseDChannelFile("\x0C" "201\0xyz"s + Blanks(43) + "99\0"s + "88");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->channel, 12);
    EXPECT_EQ(zero->calledNumber, "201");
    EXPECT_EQ(zero->callingNumber, "99");

    EXPECT_FALSE(ParseDChannelFile(""));
}

TEST(DChannelFile, Names) {
    EXPECT_EQ(DChannelFileName("KOLVEN_ZSX00012", 7), "dchKOLVEN_ZSX000127");
    auto p = ParseDChannelFileName("dchKOLVEN_ZSX0001299");
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->deviceId, "KOLVEN_ZSX00012");
    EXPECT_EQ(p->counter, 99u);
    const char* bad[] = {"dch", "dchKOLVEN_ZSX00012", "dchKOLVEN_ZSX00012100", "dchKOLVEN_ZSX0001205",
                         "dchKOLVEN_ZSX00012x", "DCHKOLVEN_ZSX000121", "dchKOLVEN/ZSX000121"};
    for (const char* name : bad) EXPECT_FALSE(ParseDChannelFileName(name)) << name;
}
