#include "common/announcement_file.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace std::string_literals;

TEST(AnnouncementFile, GoldenFiles) {
    auto a = BuildAnnouncementFile({"C:\\msg.wav", 10});
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, "\x0A\x00\x00\x00" "C:\\msg.wav" "\x0A"s);

    auto empty = BuildAnnouncementFile({"", 0});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "\0\0\0\0\0"s);

    auto cyrillic = BuildAnnouncementFile({"/var/Привет.wav", 3});
    ASSERT_TRUE(cyrillic);
    EXPECT_EQ(*cyrillic, "\x0F\x00\x00\x00" "/var/\xCF\xF0\xE8\xE2\xE5\xF2.wav" "\x03"s);
}

TEST(AnnouncementFile, RoundTrip) {
    auto bytes = BuildAnnouncementFile({"/var/Привет.wav", 200});
    ASSERT_TRUE(bytes);
    auto a = ParseAnnouncementFile(*bytes);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->wavPath, "/var/Привет.wav");
    EXPECT_EQ(a->delaySeconds, 200);

    const std::string longest(500, 'p');
    auto max = BuildAnnouncementFile({longest, 1});
    ASSERT_TRUE(max);
    EXPECT_EQ(ParseAnnouncementFile(*max)->wavPath, longest);
    EXPECT_FALSE(BuildAnnouncementFile({longest + "p", 1}));
}

TEST(AnnouncementFile, RejectsBadFiles) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"length only", "\x00\x00\x00\x00"s},
        {"negative length", "\xFF\xFF\xFF\xFF" "abc\x01"s},
        {"length 501", "\xF5\x01\x00\x00"s + std::string(502, 'a')},
        {"huge length", "\xFF\xFF\xFF\x7F" "abc"s},
        {"path cut short", "\x0A\x00\x00\x00" "C:\\msg"s},
        {"delay byte missing", "\x03\x00\x00\x00" "abc"s},
    };
    for (const auto& c : cases) EXPECT_FALSE(ParseAnnouncementFile(c.bytes)) << c.what;
}

TEST(AnnouncementFile, NamesAndNumbers) {
    EXPECT_EQ(*AnnouncementFileName("KOLVEN_ZM400012", 5), "KOLVEN_ZM400012Line5");
    EXPECT_FALSE(AnnouncementFileName("KOLVEN_ZM400012", 0));
    EXPECT_FALSE(AnnouncementFileName("KOLVEN_ZM400012", 9));
    EXPECT_EQ(AnnouncementNumber(2, true), 2);
    EXPECT_EQ(AnnouncementNumber(1, false), 5);
    EXPECT_EQ(AnnouncementNumber(4, false), 8);
}
