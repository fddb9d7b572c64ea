#include "common/protocol_field.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace std::string_literals;

TEST(ProtocolField, Encoding) {
    EXPECT_EQ(FieldBytes("abc", 5), "abc\0\0"s);
    EXPECT_EQ(FieldBytes("abcdef", 3), "abc");
    EXPECT_EQ(FieldBytes("", 4), "\0\0\0\0"s);
    EXPECT_EQ(FieldBytes("Да", 3), "\xC4\xE0\0"s);
    char out[4] = {'x', 'x', 'x', 'x'};
    FieldBytes(std::span<char>(out), "ab");
    EXPECT_EQ(std::string(out, 4), "ab\0\0"s);
}

TEST(ProtocolField, Decoding) {
    EXPECT_EQ(FieldText("abc"s), "abc");
    EXPECT_EQ(FieldText("\x20\x41\x42\x20\x00\x58"s), "AB");
    EXPECT_EQ(FieldText("\0\0\0\0"s), "");
    EXPECT_EQ(FieldText("\t\x01\xC4\xE0\x1F "s), "Да");
    EXPECT_EQ(FieldText(""s), "");
}

TEST(SecondsToTimeText, Values) {
    EXPECT_EQ(SecondsToTimeText(3725), "01:02:05");
    EXPECT_EQ(SecondsToTimeText(0), "00:00:00");
    EXPECT_EQ(SecondsToTimeText(360000), "100:00:00");
}

TEST(PadToWidth, Values) {
    EXPECT_EQ(PadToWidth("abc", 5), "abc  ");
    EXPECT_EQ(PadToWidth("abcdef", 4), "abcd");
    EXPECT_EQ(PadToWidth("Привет", 3), "При");
    EXPECT_EQ(PadToWidth("Да", 4), "Да  ");
    EXPECT_EQ(PadToWidth("", 0), "");
}

TEST(FixedFields, PutAndGetStayInsideTheRecord) {
    std::string rec(10, '.');
    PutField(std::span<char>(rec.data(), rec.size()), TextField{2, 4}, "abcdef");
    EXPECT_EQ(rec, "..abcd....");
    PutField(std::span<char>(rec.data(), rec.size()), TextField{8, 5}, "xy");
    EXPECT_EQ(rec, "..abcd..xy");  // cut at the record's end
    PutField(std::span<char>(rec.data(), rec.size()), TextField{20, 5}, "zz");
    EXPECT_EQ(rec, "..abcd..xy");

    EXPECT_EQ(GetField("0123456789", TextField{8, 5}), "89");
    EXPECT_EQ(GetField("0123456789", TextField{12, 5}), "");
    EXPECT_EQ(GetTrimmedText("  ab\0cd  "s, TextField{0, 9}), "ab");
}
