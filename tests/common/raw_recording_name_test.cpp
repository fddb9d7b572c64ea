#include "common/raw_recording_name.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(RawRecordingName, FormatsTheShortestName) {
    const RecordingStart start{17, 3, 2024, 9, 15, 0};
    const std::string name = FormatRawRecordingName(kStateRecording, start, "KOLVEN_ZS000123", 5);
    EXPECT_EQ(name, "317.03.2024 09 15 00 KOLVEN_ZS000123 - 5.wav");
    EXPECT_EQ(name.size(), 44u);
}

TEST(RawRecordingName, StartFromLocalTime) {
    std::tm t{};
    t.tm_mday = 1;
    t.tm_mon = 11;
    t.tm_year = 2025 - 1900;
    t.tm_hour = 23;
    t.tm_min = 5;
    t.tm_sec = 9;
    const RecordingStart s = RecordingStart::FromLocalTime(t);
    EXPECT_EQ(s.Text(), "01.12.2025 23 05 09");
    EXPECT_EQ(s.DayFolder(), "20251201");
    EXPECT_EQ(s.TimeDigits(), "230509");
    EXPECT_EQ(s.DbTime(), "23:05:09");
}

TEST(RawRecordingName, ParsesAndRoundTrips) {
    auto r = ParseRawRecordingName("017.03.2024 09 15 00 KOLVEN_ZS000123 - 30.wav");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->state, kStateFinished);
    EXPECT_EQ(r->start, (RecordingStart{17, 3, 2024, 9, 15, 0}));
    EXPECT_EQ(r->deviceId, "KOLVEN_ZS000123");
    EXPECT_EQ(r->line, "30");
    EXPECT_EQ(r->LineNumber(), 30);
    EXPECT_EQ(r->Format(), "017.03.2024 09 15 00 KOLVEN_ZS000123 - 30.wav");

    // ZK line fields are port and pair digits; segment files start with '1'.
    auto zk = ParseRawRecordingName("131.12.2023 23 59 59 KOLVEN_ZK000007 - 42.wav");
    ASSERT_TRUE(zk) << zk.error().message;
    EXPECT_EQ(zk->state, kStateSegment);
    EXPECT_EQ(zk->line, "42");
}

TEST(RawRecordingName, HandOverChangesOnlyTheStateCharacter) {
    EXPECT_EQ(WithState("317.03.2024 09 15 00 KOLVEN_ZS000123 - 30.wav", kStateFinished),
              "017.03.2024 09 15 00 KOLVEN_ZS000123 - 30.wav");
    EXPECT_EQ(WithState("", kStateFinished), "");
}

TEST(RawRecordingName, RejectsOtherNames) {
    const char* bad[] = {
        "",
        "play1",
        "317.03.2024 09 15 00 KOLVEN_ZS000123 - .wav",     // no line
        "317.03.2024 09 15 00 KOLVEN_ZS000123 - 123.wav",  // three digits
        "317.03.2024 09 15 00 KOLVEN_ZS000123 - 5.mp3",
        "517.03.2024 09 15 00 KOLVEN_ZS000123 - 5.wav",    // state
        "317.13.2024 09 15 00 KOLVEN_ZS000123 - 5.wav",    // month 13
        "300.03.2024 09 15 00 KOLVEN_ZS000123 - 5.wav",    // day 0
        "317.03.2024 24 15 00 KOLVEN_ZS000123 - 5.wav",    // hour 24
        "317.03.2024 09:15:00 KOLVEN_ZS000123 - 5.wav",    // colons
        "317.03.2024 9 15 00  KOLVEN_ZS000123 - 5.wav",    // 7-character time
        "317.03.2024 09 15 00 KOLVEN/../..123 - 5.wav",    // path characters in the DeviceId
        "317.03.2024 09 15 00 KOLVEN_ZS000123 -  5.wav",
        "317.03.2024 09 15 00 KOLVEN_ZS000123 - a.wav",
        "317.03.2024 09 15 00XKOLVEN_ZS000123 - 5.wav",
    };
    for (const char* name : bad) EXPECT_FALSE(ParseRawRecordingName(name)) << name;
}

TEST(RawRecordingName, StartText) {
    EXPECT_TRUE(ParseStartText("29.02.2024 00 00 00"));
    EXPECT_FALSE(ParseStartText("29.02.2024 00 00 0"));
    EXPECT_FALSE(ParseStartText("29.02.2024 00 60 00"));
    EXPECT_FALSE(ParseStartText("29-02-2024 00 00 00"));
}

TEST(RawRecordingName, DeviceIdText) {
    EXPECT_TRUE(IsDeviceIdText("KOLVEN_Z1W00000"));
    EXPECT_FALSE(IsDeviceIdText("KOLVEN_Z1W0000"));
    EXPECT_FALSE(IsDeviceIdText("KOLVEN Z1W00000"));
    EXPECT_FALSE(IsDeviceIdText(std::string("KOLVEN_Z1W0000\0", 15)));
}
