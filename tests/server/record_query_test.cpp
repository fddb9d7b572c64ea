// The pure steps of the record requests: keys, restriction, the row loop,
// progress values, RecordRowText and the traffic totals.
#include <gtest/gtest.h>

#include "common/record_trailer.h"
#include "server/console/records/folder_scan.h"
#include "server/console/records/record_access.h"
#include "server/console/records/record_query.h"
#include "server/console/records/traffic_totals.h"
#include "server/console/server_state.h"
#include "tests/server/server_fixture.h"

namespace qvhttp {
namespace {

qv::CallRow Row(std::string time, std::string co, std::string ext, int iext, std::string length = "00:00:10") {
    qv::CallRow r;
    r.date = "20240305", r.time = std::move(time), r.co = std::move(co), r.ext = std::move(ext), r.iext = iext;
    r.length = std::move(length), r.number = "1", r.callerId = "2";
    return r;
}

QueryKeys AllKeys() {
    return DeriveQueryKeys({"05.03.2024", "00:00:00", "05.03.2024", "23:59:59", "0", "", "0", "", "0", ""});
}

std::string Trim(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Time, internal numbers and length of each RecordRowText.
std::vector<std::string> Exts(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) {
        EXPECT_EQ(t.size(), kRecordRowTextSize);
        out.push_back(t.substr(11, 8) + " " + Trim(t.substr(85, 50)) + " " + Trim(t.substr(40, 10)));
    }
    return out;
}

TEST(RecordKeys, OnlyDigitsAtTheDateAndTimePositionsMakeAKey) {
    auto good = KeyFromDateTime("A:1", "05.03.2024 09 15 07");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->dayFolder, "20240305");
    EXPECT_EQ(good->DatabaseTime(), "09:15:07");
    auto path = StoredRecordingPath("/s", *good);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->string(), "/s/VoiceData/20240305/A01091507.wav");
    EXPECT_TRUE(KeyFromDateTime("x", "05-03-2024/09-15-07"));  // separators are free
    for (const char* bad : {"05.03.2024 .. 15 07", "0/.03.2024 09 15 07", "05.03.2024 09 15", "05.03.2O24 09 15 07",
                            "", "05.03.2024 +9 15 07"})
        EXPECT_FALSE(KeyFromDateTime("x", bad)) << bad;
    EXPECT_FALSE(KeyFromDateTime("", "05.03.2024 09 15 07"));
    EXPECT_FALSE(KeyFromDateAndTime("x", "05.03.2024", "09:15"));
    auto dots = KeyFromDateTime("..", "05.03.2024 09 15 07");
    ASSERT_TRUE(dots);
    EXPECT_FALSE(StoredRecordingPath("/s", *dots));
    EXPECT_FALSE(StoredRecordingPath("/s", *KeyFromDateTime("x", "05.03.2024 25 15 07")));
    EXPECT_EQ(StoredRecordingPath("/s", *KeyFromDateTime("../x", "05.03.2024 09 15 07"))->filename().string(),
              "..0x091507.wav");
}

TEST(RecordKeys, TheRestrictionComesFromTheAllowedListAndNeverFailsOpen) {
    EXPECT_FALSE(RestrictionOf(true, "201").restricted);
    EXPECT_FALSE(RestrictionOf(false, "").restricted);
    Restriction r = RestrictionOf(false, "201;205-206");
    EXPECT_TRUE(r.restricted);
    EXPECT_TRUE(r.Allows("206"));
    EXPECT_FALSE(r.Allows("202"));
    EXPECT_FALSE(r.AllowsAny({"", "202"}));
    EXPECT_TRUE(r.AllowsAny({"202", "201"}));
    Restriction huge = RestrictionOf(false, "1-999999999");
    EXPECT_TRUE(huge.restricted) << "a list that cannot be expanded restricts to nothing";
    EXPECT_FALSE(huge.Allows("5"));
    EXPECT_NE(huge.problem.find("the allowed internal numbers"), std::string::npos) << huge.problem;
    EXPECT_EQ(r.problem, "");

    // A list that passes the cap keeps what came before the item that passes it.
    Restriction capped = RestrictionOf(false, "200-299;1-100000");
    EXPECT_TRUE(capped.restricted);
    EXPECT_TRUE(capped.Allows("250"));
    EXPECT_FALSE(capped.Allows("5"));
    EXPECT_NE(capped.problem.find("the allowed internal numbers"), std::string::npos) << capped.problem;
}

class AllowedListTest : public test::ServerStateTest {};

TEST_F(AllowedListTest, AListPastTheCapIsLoggedOnceAMinuteNamingTheSetting) {
    {
        std::lock_guard lock(State().serverDataLock);
        State().settings.users = {{"admin", "", "", "", 1, 1, 1, 1}, {"clerk", "", "200-299;1-100000", "", 1, 0, 0, 0}};
    }
    for (int i = 0; i < 3; ++i) {
        auto view = ViewForUser(State(), "clerk");
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->restriction.Allows("299"));
    }
    const std::string log = Log();
    const std::string line = " Пользователь clerk: the allowed internal numbers: the number list expands to more than";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "once, not per query\n" << log;
}

TEST(RecordRows, ExtraRowsJoinThePrecedingRecordingOfTheirLine) {
    const std::vector<qv::CallRow> rows = {
        Row("09:00:00", "L2", "300", 2),  // no recording of L2 before it
        Row("10:00:00", "L1", "201", 0, "00:01:00"), Row("10:00:01", "L1", "202", 2, "00:00:30"),
        Row("10:00:01", "L2", "301", 0), Row("10:00:02", "L1", "203", 2, "23:59:30"),
        Row("11:00:00", "L1", "204", 1), Row("11:00:01", "L1", "205", 2),  // joins 10:00:00, not the segment
        Row("12:00:00", "L1", "206", 3)};
    EXPECT_EQ(Exts(RecordRows(rows, AllKeys(), {})),
              (std::vector<std::string>{"10:00:00 201,202,203,205 24:01:10", "10:00:01 301 00:00:10",
                                        "11:00:00 204 00:00:10"}));
    Restriction only203 = RestrictionOf(false, "203");
    EXPECT_EQ(RecordRows(rows, AllKeys(), only203).size(), 1u);
    QueryKeys by204 = AllKeys();
    by204.extensionsOn = true;
    by204.extensions = {"204"};
    EXPECT_EQ(Exts(RecordRows(rows, by204, {})), std::vector<std::string>{"11:00:00 204 00:00:10"});
    const std::vector<qv::CallRow> blank = {Row("10:00:00", "L1", "", 0), Row("10:00:01", "L1", " ", 1)};
    EXPECT_EQ(RecordRows(blank, AllKeys(), {}).size(), 2u);
    EXPECT_TRUE(RecordRows(blank, AllKeys(), only203).empty());
}

TEST(RecordRows, ProgressRisesByWholePercents) {
    EXPECT_TRUE(ProgressValues(0).empty());
    EXPECT_EQ(ProgressValues(1), std::vector<int>{100});
    EXPECT_EQ(ProgressValues(3), (std::vector<int>{33, 66, 100}));
    for (std::size_t n : {100u, 200u, 250u, 100000u}) {
        auto p = ProgressValues(n);
        ASSERT_EQ(p.size(), 100u) << n;
        for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], i + 1);
    }
    EXPECT_EQ(ProgressValues(7).size(), 7u);
}

TEST(RecordRows, RowTextsAreFixedWidthAfterTheConversion) {
    qv::CallRow r = Row("09:15:00", "Продажи", "201", 0);
    r.comment = "Комментарий длиннее двадцати";
    r.notAutoDel = 1;
    const std::string text = RecordRowText(r);
    ASSERT_EQ(text.size(), kRecordRowTextSize);
    EXPECT_EQ(text.substr(0, 20), "05.03.2024 09:15:00 ");
    EXPECT_EQ(text.substr(20, 7), "\xCF\xF0\xEE\xE4\xE0\xE6\xE8");
    EXPECT_EQ(text.substr(185), "10");
    r.notAutoDel = 12;
    EXPECT_EQ(RecordRowText(r).size(), kRecordRowTextSize);
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += text;
    EXPECT_EQ(DatabaseResultBytes({}, hundred).size(), 10u * 3 + 19000);
    EXPECT_EQ(DatabaseResultBytes({50, 100}, hundred + text).size(), 10u * 5 + 2 * 19000);
    EXPECT_EQ(EmptyDatabaseResultBytes(), std::string("y") + std::string(9, '\0') + "0" + std::string(9, '\0') + "0" +
                                              std::string(9, '\0'));
}

TEST(RecordRows, LengthsAreReadAsHoursMinutesSeconds) {
    EXPECT_EQ(LengthSeconds("00:01:15"), 75u);
    EXPECT_EQ(LengthSeconds("100:00:01"), 360001u);
    for (const char* bad : {"", "1:2:3", "aa:bb:cc", "00:00", "00:00:00:00", "-1:00:00"})
        EXPECT_EQ(LengthSeconds(bad), 0u) << bad;
}

TEST(FolderScanRows, NamesAndFormatDecideWhatIsRead) {
    QueryKeys keys = AllKeys();
    ScanEntry entry{"20240102", "Line 5101530.wav", 101530, "Line 5"};
    std::string head(32, '\0');
    head[12] = 'f';
    head[28] = static_cast<char>(8000 & 255), head[29] = static_cast<char>(8000 >> 8);
    const std::string trailer = qv::StoredTrailerBytes("1", "201", "2");
    auto row = ScanRowFromBytes(entry, head, 8044, trailer, keys, {});
    ASSERT_TRUE(row);
    ASSERT_EQ(row->size(), kScanRowSize);
    EXPECT_EQ(row->substr(0, 19), "02.01.2024 10:15:30");
    EXPECT_EQ(row->substr(60, 8), "00:00:01");
    head[12] = 'x';
    EXPECT_FALSE(ScanRowFromBytes(entry, head, 8044, trailer, keys, {}));
    head[12] = 'f';
    std::string noTrailer = trailer;
    noTrailer[2] = 'X';
    EXPECT_FALSE(ScanRowFromBytes(entry, head, 8044, noTrailer, keys, {}));
    QueryKeys numbers = keys;
    numbers.numbersOn = true;
    numbers.numbers = {"2"};
    EXPECT_TRUE(ScanRowFromBytes(entry, head, 8044, trailer, numbers, {}));
    numbers.numbers = {"3"};
    EXPECT_FALSE(ScanRowFromBytes(entry, head, 8044, trailer, numbers, {}));
}

TEST(TrafficTotals, SumsWholeHoursAndLeavesOutCallsWithoutExtension) {
    std::vector<qv::CallRow> rows;
    for (int i = 0; i < 5; ++i) rows.push_back(Row("10:00:00", "L1", "201", 0, "05:00:00"));
    rows.push_back(Row("10:00:00", "L1", "", 0, "01:00:00"));
    rows.push_back(Row("10:00:00", "L2", " ", 0, "01:00:00"));
    rows[0].number = "incoming";
    auto byExt = SumTraffic(rows, true, {});
    ASSERT_EQ(byExt.size(), 1u);
    EXPECT_EQ(byExt[0].incomingCount, 1u);
    EXPECT_EQ(byExt[0].outgoingSeconds, 4u * 5 * 3600);
    const std::string bytes = TrafficReportBytes(byExt);
    ASSERT_EQ(bytes.size(), 10u + 7 * 20);
    EXPECT_EQ(bytes.substr(10 + 6 * 20, 8), "25:00:00");
    EXPECT_EQ(SumTraffic(rows, false, {}).size(), 1u);
    EXPECT_TRUE(SumTraffic(rows, true, RestrictionOf(false, "202")).empty());
}

}  // namespace
}  // namespace qvhttp
