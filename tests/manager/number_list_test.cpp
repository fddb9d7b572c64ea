#include "manager/number_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvmanager {
namespace {

using Texts = std::vector<std::string>;

TEST(ParseNumberList, ExpandsTokensAndRangesAsTheSettingsWriteThem) {
    struct Case {
        const char* text;
        Texts expected;
    } cases[] = {
        {"101, 102;;105-107 2a-3", {"101", "102", "105", "106", "107"}},
        {"001-003", {"001", "002", "003"}},
        {"-5", {"-5"}},
        {"7-12", {"7", "8", "9", "10", "11", "12"}},
        {"9-7", {}},
        {"101,101 ,101", {"101"}},
        {"", {}},
        {"  ;, ", {}},
        {"55", {"55"}},
    };
    for (const Case& c : cases) {
        Texts list;
        ParseNumberList(c.text, list);
        EXPECT_EQ(list, c.expected) << c.text;
    }
}

TEST(ParseNumberList, AppendsToTheListAndSkipsTextsItHolds) {
    Texts list{"8"};
    ParseNumberList("7-9", list);
    EXPECT_EQ(list, (Texts{"8", "7", "9"}));
}

TEST(ParseNumberList, RefusesToExpandAHugeRange) {
    Texts list;
    ParseNumberList("1-99999999 5", list);
    EXPECT_EQ(list, (Texts{"5"}));
}

TEST(NumberList, ContainsWhatTheExpansionHolds) {
    const NumberList list = NumberList::Parse("101 0100-0103, 7-12;2a-3 1-99999999");
    for (const char* yes : {"101", "0100", "0103", "7", "12", "99999999", "5000000"}) EXPECT_TRUE(list.Contains(yes)) << yes;
    for (const char* no : {"0104", "07", "2a", "", "-1", "100000000", "1x"}) EXPECT_FALSE(list.Contains(no)) << no;
    EXPECT_FALSE(NumberList::Parse("2a-3").Contains("3"));
    EXPECT_TRUE(NumberList::Parse("").empty());
}

}  // namespace
}  // namespace qvmanager
