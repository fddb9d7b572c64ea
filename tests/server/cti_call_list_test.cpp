#include "server/console/cti_call_list.h"

#include <gtest/gtest.h>

#include "server/console/cti_thread.h"

namespace qvhttp::test {
namespace {

TEST(CtiCallList, ALinePublishedAgainKeepsOneEntryWithTheLatestCall) {
    std::vector<CtiCall> list;
    EXPECT_TRUE(PublishInCtiCallList(list, "COSales", "101", "5551234", false));
    EXPECT_TRUE(PublishInCtiCallList(list, "COStore", "102", "5550000", true));
    EXPECT_TRUE(PublishInCtiCallList(list, "COSales", "103", "5559999", true));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].key, "COSales");
    EXPECT_EQ(list[0].number, "103");
    EXPECT_EQ(list[0].other, "5559999");
    EXPECT_EQ(list[0].incoming, 1);
    EXPECT_EQ(FindCtiCallOfLine(list, " Sales "), &list[0]);
    EXPECT_EQ(FindCtiCallOfLine(list, "Other"), nullptr);
}

TEST(CtiCallList, AnExtensionIsPublishedOnceAndNotWhenItsNumberIsShown) {
    std::vector<CtiCall> list;
    EXPECT_TRUE(PublishInCtiCallList(list, "COSales", "101", "5551234", false));
    EXPECT_FALSE(PublishInCtiCallList(list, "EXT0101", "5551234", "101", true)) << "101 is the line's number";
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(PublishInCtiCallList(list, "EXT102", "102", "101", false));
    EXPECT_FALSE(PublishInCtiCallList(list, "EXT102", "102", "103", true)) << "listed already; updated only";
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].other, "103");
    EXPECT_EQ(list[1].incoming, 1);
    // An extension key that holds no number is not taken for an empty number.
    list.push_back({"COEmpty", "", "", 0});
    EXPECT_TRUE(PublishInCtiCallList(list, "Exx", "7", "8", false));
}

TEST(CtiCallList, ForgettingRemovesTheKeyOnlyAndTheListIsCapped) {
    std::vector<CtiCall> list;
    PublishInCtiCallList(list, "COSales", "1", "", false);
    PublishInCtiCallList(list, "COStore", "2", "", false);
    EXPECT_TRUE(ForgetInCtiCallList(list, "COSales"));
    EXPECT_FALSE(ForgetInCtiCallList(list, "COSales"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].key, "COStore");
    for (int i = 0; i < 10; ++i) PublishInCtiCallList(list, "COLine" + std::to_string(i), "1", "", false, 4);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.front().key, "COLine6");
}

TEST(CtiCallList, StoredNumbersAndPushLines) {
    struct Case {
        std::string number;
        bool numeric;
        std::string stored;
    };
    for (const Case& c : {Case{"0101", true, "101"}, Case{"0101", false, "0101"}, Case{"0", true, "0"},
                          Case{"-5", true, "-5"}, Case{"12a", true, "12a"}, Case{"", true, ""},
                          Case{"99999999999", true, "99999999999"}})
        EXPECT_EQ(CtiStoredNumber(c.number, c.numeric), c.stored) << c.number;

    struct Line {
        std::string key, line;
    };
    for (const Line& c : {Line{"COSales", "Sales"}, Line{"CO", "CO"}, Line{"CO Sales 1 ", "Sales 1"},
                          Line{"CODCS12345Line 2", "Line 2"}, Line{"DCS12345X", "X"}, Line{"DCS12345", "DCS12345"},
                          Line{"E101", "E101"}})
        EXPECT_EQ(CtiPushLine(c.key), c.line) << c.key;
}

TEST(CtiEventFileNames, AnEventWordFollowedByDigitsOnly) {
    using K = qv::CtiEventKind;
    struct Case {
        std::string name;
        std::optional<K> kind;
    };
    for (const Case& c : {Case{"cal0", K::Call}, Case{"cal17", K::Call}, Case{"changedat5", K::ChangedCall},
                          Case{"cha7", K::Change}, Case{"del99", K::Delete}, Case{"sta3", K::State},
                          Case{"cal", std::nullopt}, Case{"cal12x", std::nullopt}, Case{"chan7", std::nullopt},
                          Case{".cal5.tmp-1-2", std::nullopt}, Case{"CAL1", std::nullopt},
                          Case{"QVHttp.log", std::nullopt}, Case{"numberzm1", std::nullopt}})
        EXPECT_EQ(CtiEventFileKind(c.name), c.kind) << c.name;
}

}  // namespace
}  // namespace qvhttp::test
