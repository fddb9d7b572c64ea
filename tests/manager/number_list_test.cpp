#include "manager/number_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvmanager {
namespace {

TEST(NumberList, ContainsWhatTheExpansionHolds) {
    const NumberList list = NumberList::Parse("101 0100-0103, 7-12;2a-3 1-99999999");
    for (const char* yes : {"101", "0100", "0103", "7", "12", "99999999", "5000000"}) EXPECT_TRUE(list.Contains(yes)) << yes;
    for (const char* no : {"0104", "07", "2a", "", "-1", "100000000", "1x"}) EXPECT_FALSE(list.Contains(no)) << no;
    EXPECT_FALSE(NumberList::Parse("2a-3").Contains("3"));
    EXPECT_TRUE(NumberList::Parse("").empty());
}

}  // namespace
}  // namespace qvmanager
