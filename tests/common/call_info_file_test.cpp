#include "common/call_info_file.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace std::string_literals;

namespace {

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// The trailer text as the record manager builds it, 'I' of "ICMT" at 39.
std::string TrailerText(const std::string& number35, const std::string& caller28, const std::string& ext93) {
    return "INUM" + number35 + "ICMT" + Blanks(28) + "ICID" + caller28 + "IEXT" + ext93;
}

CallInfo ZmCall() {
    CallInfo info;
    info.deviceId = "KOLVEN_ZM000012";
    info.line = TwoCharacterLine("3");
    info.lineName = "Sales";
    info.startText = "17.03.2024 09 15 00";
    info.duration = CallInfoDurationOfFile(8044, info.deviceId);
    info.number = "incoming";
    info.callerId = "5551234";
    info.extensions = "201,202";
    return info;
}

}  // namespace

TEST(CallInfoFile, GoldenZmFile) {
    const std::string expected = "KOLVEN_ZM000012" "03" "Sales" + Blanks(11) + "17.03.2024 09 15 00" "00 00 01" +
                                 TrailerText("incoming" + Blanks(27), "5551234" + Blanks(21), "201,202" + Blanks(86));
    ASSERT_EQ(expected.size(), 260u);
    EXPECT_EQ(BuildCallInfoFile(ZmCall()), expected);
}

TEST(CallInfoFile, Durations) {
    EXPECT_EQ(CallInfoDurationOfFile(8044, "KOLVEN_ZM000012"), "00 00 01");
    EXPECT_EQ(CallInfoDurationOfFile(16044 + 16000 * 59, "KOLVEN_ZS000123"), "00 01 00");
    EXPECT_EQ(CallInfoDurationOfFile(16043, "KOLVEN_ZK000001"), "00 00 00");
    EXPECT_EQ(CallInfoDurationOfFile(10, "KOLVEN_ZWN00003"), "00 00 00");
    EXPECT_EQ(CallInfoDuration(75), "00 01 15");
    EXPECT_EQ(CallInfoDuration(99 * 3600 + 3599), "99 59 59");
    EXPECT_EQ(CallInfoDuration(100 * 3600), "99 59 59");  // the field holds 8 characters
    EXPECT_EQ(RecordingBytesPerSecond("KOLVEN_ZM400001"), 8000u);
    EXPECT_EQ(RecordingBytesPerSecond("KOLVEN_Z1W00000"), 16000u);
}

TEST(CallInfoFile, LineNamesAreCutOrPaddedToSixteen) {
    CallInfo info = ZmCall();
    info.lineName = "ABCDEFGHIJKLMNOPQRST";
    EXPECT_EQ(BuildCallInfoFile(info).substr(17, 16), "ABCDEFGHIJKLMNOP");
    info.lineName = "Линия";
    EXPECT_EQ(BuildCallInfoFile(info).substr(17, 16), "\xCB\xE8\xED\xE8\xFF"s + Blanks(11));
    EXPECT_EQ(BuildCallInfoFile(info).size(), 260u);
}

TEST(CallInfoFile, ZkLineFieldKeepsItsDigits) {
    EXPECT_EQ(TwoCharacterLine("21"), "21");
    EXPECT_EQ(TwoCharacterLine("5"), "05");
}

TEST(CallInfoFile, ParsesWhatItBuilds) {
    CallInfo info = ZmCall();
    info.lineName = "Линия 2";
    auto parsed = ParseCallInfoFile(BuildCallInfoFile(info));
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->deviceId, info.deviceId);
    EXPECT_EQ(parsed->line, "03");
    EXPECT_EQ(parsed->lineName, "Линия 2");
    EXPECT_EQ(parsed->startText, info.startText);
    EXPECT_EQ(parsed->duration, "00 00 01");
    EXPECT_EQ(parsed->number, "incoming");
    EXPECT_EQ(parsed->callerId, "5551234");
    EXPECT_EQ(parsed->extensions, "201,202");
}

TEST(CallInfoFile, RejectsWrongLengthsAndContent) {
    const std::string good = BuildCallInfoFile(ZmCall());
    EXPECT_FALSE(ParseCallInfoFile(""));
    EXPECT_FALSE(ParseCallInfoFile(good.substr(0, 259)));
    EXPECT_FALSE(ParseCallInfoFile(good + " "));
    EXPECT_FALSE(ParseCallInfoFile(std::string(260, ' ')));
}

TEST(CallInfoFile, Name) { EXPECT_EQ(CallInfoFileName(1), "play1"); }
