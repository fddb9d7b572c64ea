#include "common/number_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv;

namespace {

using Texts = std::vector<std::string>;

TEST(ParseNumberList, ExpandsItemsAsTheSettingsWriteThem) {
    const struct {
        const char* text;
        Texts items;
    } cases[] = {
        {"1;3-5, 7", {"1", "3", "4", "5", "7"}},
        {"101, 102;;105-107 2a-3", {"101", "102", "105", "106", "107"}},
        {"08-11", {"08", "09", "10", "11"}},
        {"001-003", {"001", "002", "003"}},
        {"7-12", {"7", "8", "9", "10", "11", "12"}},
        {"5-3", {}},
        {"x-2;4", {"4"}},
        {"-4", {"-4"}},
        {"+3-+4", {"03", "04"}},
        {"+-3-1", {}},
        {"1;1", {"1"}},
        {"101,101 ,101", {"101"}},
        {"01-02;01-02", {"01", "02", "01", "02"}},
        {"3-5;4", {"3", "4", "5"}},
        {";;, 12 ,", {"12"}},
        {"  ;, ", {}},
        {"", {}},
        {"1-2-3", {}},
        // Ends beyond 32 bits do not convert and add nothing.
        {"1-3000000000", {}},
        {"1-99999999999999999999999", {}},
    };
    for (const auto& c : cases) {
        Texts list;
        EXPECT_TRUE(ParseNumberList(c.text, list, "the exclusion list")) << c.text;
        EXPECT_EQ(list, c.items) << c.text;
    }
}

TEST(ParseNumberList, AppendsToWhatTheListHolds) {
    Texts list{"7"};
    EXPECT_TRUE(ParseNumberList("6-8", list, "the exclusion list"));
    EXPECT_EQ(list, (Texts{"7", "6", "8"}));
}

TEST(ParseNumberList, AHugeRangeIsRefusedAndTheRestParsed) {
    Texts list;
    auto s = ParseNumberList("1;0-99999999;7", list, "the inclusion list");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find("0-99999999"), std::string::npos);
    EXPECT_NE(s.error().message.find("the inclusion list"), std::string::npos);
    EXPECT_EQ(list, (Texts{"1", "7"}));

    // The largest allowed range.
    list.clear();
    EXPECT_TRUE(ParseNumberList("1-" + std::to_string(kMaxNumberRangeValues), list, "the inclusion list"));
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kMaxNumberRangeValues));
}

TEST(ParseNumberList, AListPastTheCapKeepsTheItemsBeforeTheOneThatWouldPassIt) {
    // Under 300 bytes: twenty ranges of 99999 numbers each, two million in all.
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "00000-99998;";
    twenty += "5";
    ASSERT_LT(twenty.size(), 300u);
    struct Case {
        std::string text;
        std::size_t size;        // of the list afterwards, "held" included
        std::string last;        // its last entry
        std::string stoppedAt;   // the item named in the error; "" for none
    };
    const std::vector<Case> cases = {
        {"200-299;1-100000", 1 + 100, "299", "1-100000"},
        {twenty, 1 + 99999, "99998", "00000-99998"},
        {"1-99999 x y", 1 + 99999 + 1, "x", "y"},
        {"1-99999 x", 1 + 99999 + 1, "x", ""},  // the cap itself passes
    };
    for (const Case& c : cases) {
        Texts list{"held"};
        auto s = ParseNumberList(c.text, list, "the exclusion list");
        ASSERT_EQ(list.size(), c.size) << c.text.substr(0, 40);
        EXPECT_EQ(list.front(), "held");
        EXPECT_EQ(list.back(), c.last) << c.text.substr(0, 40);
        if (c.stoppedAt.empty()) {
            EXPECT_TRUE(s) << s.error().message;
            continue;
        }
        ASSERT_FALSE(s) << c.text.substr(0, 40);
        EXPECT_NE(s.error().message.find("the exclusion list"), std::string::npos) << s.error().message;
        EXPECT_NE(s.error().message.find(std::to_string(kMaxNumberListValues)), std::string::npos);
        EXPECT_NE(s.error().message.find("\"" + c.stoppedAt + "\""), std::string::npos) << s.error().message;
    }
}

TEST(ParseNumberList, ALongRangeKeepsItsOrderAndPadding) {
    Texts list;
    ASSERT_TRUE(ParseNumberList("00000-20000", list, "the exclusion list"));
    ASSERT_EQ(list.size(), 20001u);
    EXPECT_EQ(list.front(), "00000");
    EXPECT_EQ(list[12345], "12345");
    EXPECT_EQ(list.back(), "20000");
}

TEST(NumberListItems, ClassifiesEachItem) {
    const auto items = NumberListItems("5 07-09;x-1,3-1 -2");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, NumberListItem::Kind::Plain);
    EXPECT_EQ(items[1].kind, NumberListItem::Kind::Range);
    EXPECT_EQ(items[1].lo, 7);
    EXPECT_EQ(items[1].hi, 9);
    EXPECT_EQ(items[1].width, 2u);
    EXPECT_EQ(items[2].kind, NumberListItem::Kind::BadRange);
    EXPECT_EQ(items[3].kind, NumberListItem::Kind::BadRange);
    EXPECT_EQ(items[4].kind, NumberListItem::Kind::Plain);
    EXPECT_EQ(items[4].text, "-2");
}

}  // namespace
