#include "common/text.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Text, RussianRoundTripsThroughCp1251) {
    const std::string utf8 = "Линия 1 ёЁ";
    std::string cp = Utf8ToCp1251(utf8);
    EXPECT_EQ(cp, "\xCB\xE8\xED\xE8\xFF 1 \xB8\xA8");
    EXPECT_EQ(Cp1251ToUtf8(cp), utf8);
}

TEST(Text, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1251("a\xE2\x82\xAC\xF0\x9F\x98\x80z"), "a\x88?z");  // euro exists, emoji does not
    EXPECT_EQ(Utf8ToCp1251("bad\xFFtail"), "bad?tail");                   // invalid UTF-8
    EXPECT_EQ(Cp1251ToUtf8("x\x98y"), "x?y");                             // unmapped byte
}

TEST(Text, FixedDateAndTimeFormats) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 3;
    t.tm_sec = 9;
    EXPECT_EQ(FormatDate(t), "05.01.2026");
    EXPECT_EQ(FormatTime(t), "07:03:09");
    EXPECT_EQ(FormatDateTime(t), "05.01.2026 07:03:09");
    EXPECT_EQ(FormatDayFolder(t), "20260105");
}
