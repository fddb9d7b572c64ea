#include "console/records/grid/open_query.h"

#include <gtest/gtest.h>

#include "common/protocol_field.h"
#include "tests/support/call_info_push.h"

namespace qvconsole {
namespace {

std::string PushFields(const qv::CallInfo& info) { return qv::test::CallInfoPushFields(info); }

qv::CallInfo Info() { return qv::test::SampleCallInfo(); }

TEST(CallInfoPush, TheServersPushGivesTheRecordsValues) {
    const std::string fields = PushFields(Info());
    ASSERT_EQ(fields.size(), kCallInfoPushSize);
    const auto record = ParseCallInfoPush(fields);
    ASSERT_TRUE(record) << record.error().message;
    EXPECT_EQ(record->deviceId, "KOLVEN_ZS100300");
    EXPECT_EQ(record->lineNumber, "05");
    EXPECT_EQ(record->line, "Приёмная");
    EXPECT_EQ(record->date, "02.01.2024");
    EXPECT_EQ(record->time, "10:15:30");
    EXPECT_EQ(record->length, "00:01:05");
    EXPECT_EQ(record->number, "84951234567");
    EXPECT_EQ(record->callerId, "101");
    EXPECT_EQ(record->extensions, "201,202");
    EXPECT_EQ(record->extensionIndex, "0");
    EXPECT_EQ(record->sortKey, 20240102101530);
    const RecordRow row = record->Row();
    EXPECT_EQ(row.cells, (std::array<std::string, 8>{"Приёмная", "02.01.2024", "10:15:30", "00:01:05", "201,202",
                                                     "84951234567", "101", ""}));
    EXPECT_FALSE(row.keep);
}

TEST(CallInfoPush, BlanksOrColonsGiveTheSameTimeAndAShortPushIsRefused) {
    std::string fields = PushFields(Info());
    const std::string colons = qv::FieldBytes("02.01.2024 10:15:30", 30);
    fields.replace(62, 30, colons);
    const auto record = ParseCallInfoPush(fields);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->time, "10:15:30");
    EXPECT_EQ(record->sortKey, 20240102101530);

    EXPECT_FALSE(ParseCallInfoPush(std::string_view(fields).substr(0, kCallInfoPushSize - 1)));
    fields.replace(62, 30, qv::FieldBytes("02.01.2024", 30));
    const auto noTime = ParseCallInfoPush(fields);
    ASSERT_TRUE(noTime);
    EXPECT_EQ(noTime->sortKey, std::nullopt);
}

TEST(QueryRecordsRequest, FieldsAndWidths) {
    struct Case {
        const char* name;
        QueryRequest request;
        std::vector<std::string> texts;
    } cases[] = {
        {"both bounds off", {}, {"d", "01.01.1899", "00:00:00", "01.01.2099", "23:59:59", "0", "", "0", "", "0", ""}},
        {"a switch off still sends its list",
         {.fromDate = "01.02.2024", .fromTime = "00:00:00", .toDate = "29.02.2024", .toTime = "23:59:59",
          .linesOn = false, .extensionsOn = true, .numbersOn = false, .lines = "L1;L2", .extensions = "201-205",
          .numbers = "101"},
         {"d", "01.02.2024", "00:00:00", "29.02.2024", "23:59:59", "0", "L1;L2", "1", "201-205", "0", "101"}},
    };
    const std::size_t widths[] = {2, 30, 30, 30, 30, 1, 500, 1, 500, 1, 500};
    for (const Case& c : cases) {
        const std::string bytes = QueryRecordsBytes(c.request);
        ASSERT_EQ(bytes.size(), 2u + 4 * 30 + 3 * 501) << c.name;
        std::size_t at = 0;
        for (std::size_t i = 0; i < std::size(widths); ++i) {
            EXPECT_EQ(qv::FieldText(std::string_view(bytes).substr(at, widths[i])), c.texts[i]) << c.name << " " << i;
            at += widths[i];
        }
    }
}

TEST(QueryRecordsRequest, AListLongerThan500IsCutOnTheWire) {
    QueryRequest r;
    r.numbers = std::string(480, '1');
    for (int i = 0; i < 40; ++i) r.numbers += "я";
    const std::string bytes = QueryRecordsBytes(r);
    const std::string_view numbers = std::string_view(bytes).substr(2 + 120 + 1002 + 1, 500);
    EXPECT_EQ(numbers, std::string(480, '1') + std::string(20, '\xFF'));
}

TEST(SetRecordCommentRequest, FieldsAndWidths) {
    const std::string bytes = CommentRequestBytes("Приёмная", "02.01.2024", "10:15:30", std::string(120, 'x'));
    ASSERT_EQ(bytes.size(), 2u + 30 + 30 + 30 + 100);
    EXPECT_EQ(qv::FieldText(std::string_view(bytes).substr(0, 2)), "m");
    EXPECT_EQ(qv::FieldText(std::string_view(bytes).substr(2, 30)), "Приёмная");
    EXPECT_EQ(qv::FieldText(std::string_view(bytes).substr(32, 30)), "02.01.2024");
    EXPECT_EQ(qv::FieldText(std::string_view(bytes).substr(62, 30)), "10:15:30");
    EXPECT_EQ(qv::FieldText(std::string_view(bytes).substr(92, 100)), std::string(100, 'x'));
}

QueryRequest Range(std::string fromDate, std::string fromTime, std::string toDate, std::string toTime) {
    QueryRequest r;
    r.fromDate = std::move(fromDate);
    r.fromTime = std::move(fromTime);
    r.toDate = std::move(toDate);
    r.toTime = std::move(toTime);
    return r;
}

OpenQuery Query(QueryRequest r) {
    OpenQuery q;
    StoreOpenQuery(r, q);
    return q;
}

NewRecord Record() { return *ParseCallInfoPush(PushFields(Info())); }

TEST(OpenQuery, StampsFromTheRequestAndABadTextKeepsThePreviousStamp) {
    OpenQuery q = Query(Range("01.01.2024", "08:00:00", "31.01.2024", "18:30:00"));
    EXPECT_EQ(q.fromStamp, 20240101080000);
    EXPECT_EQ(q.toStamp, 20240131183000);
    StoreOpenQuery(Range("xx.01.2024", "08:00:00", "01.01.2099", "23:59:59"), q);
    EXPECT_EQ(q.fromStamp, 20240101080000);
    EXPECT_EQ(q.toStamp, 20990101235959);
    EXPECT_EQ(Query({}).fromStamp, 18990101000000);
}

TEST(OpenQuery, WhichPushedRecordsItAdmits) {
    const QueryRequest day = Range("02.01.2024", "00:00:00", "02.01.2024", "23:59:59");
    auto with = [&](auto change) {
        QueryRequest r = day;
        change(r);
        return r;
    };
    auto record = [](auto change) {
        NewRecord n = Record();
        change(n);
        return n;
    };
    auto same = [](auto&) {};
    struct Case {
        const char* name;
        QueryRequest query;
        NewRecord record;
        bool admitted;
    } cases[] = {
        {"inside the day", day, record(same), true},
        {"the upper bound included",
         with([](QueryRequest& r) { r.toTime = "10:15:30"; }), record(same), true},
        {"after the upper bound", with([](QueryRequest& r) { r.toTime = "10:15:29"; }), record(same), false},
        {"line listed", with([](QueryRequest& r) { r.linesOn = true, r.lines = "Склад;Приёмная"; }), record(same), true},
        {"line not listed", with([](QueryRequest& r) { r.linesOn = true, r.lines = "Склад"; }), record(same), false},
        {"line list ignored while off", with([](QueryRequest& r) { r.lines = "Склад"; }), record(same), true},
        {"dialled number listed", with([](QueryRequest& r) { r.numbersOn = true, r.numbers = "84951234567"; }),
         record(same), true},
        {"caller number listed", with([](QueryRequest& r) { r.numbersOn = true, r.numbers = "100-102"; }),
         record(same), true},
        {"neither number listed", with([](QueryRequest& r) { r.numbersOn = true, r.numbers = "999"; }), record(same),
         false},
        {"any internal number with index 0", with([](QueryRequest& r) { r.extensionsOn = true, r.extensions = "201"; }),
         record(same), true},
        {"index 2 of 201,202 tries only 202", with([](QueryRequest& r) { r.extensionsOn = true, r.extensions = "201"; }),
         record([](NewRecord& n) { n.extensionIndex = "2"; }), false},
        {"index 2 of 201,202 finds 202", with([](QueryRequest& r) { r.extensionsOn = true, r.extensions = "202"; }),
         record([](NewRecord& n) { n.extensionIndex = "2"; }), true},
        {"index past the numbers", with([](QueryRequest& r) { r.extensionsOn = true, r.extensions = "202"; }),
         record([](NewRecord& n) { n.extensionIndex = "3"; }), false},
        {"index not a number", day, record([](NewRecord& n) { n.extensionIndex = "x"; }), false},
        {"no internal numbers: one empty item", with([](QueryRequest& r) { r.extensionsOn = true, r.extensions = "201"; }),
         record([](NewRecord& n) { n.extensions = ""; }), false},
        {"no internal numbers, filter off", day, record([](NewRecord& n) { n.extensions = ""; }), true},
        {"sort key not a number", day, record([](NewRecord& n) { n.sortKey.reset(); }), false},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenQueryAdmits(Query(c.query), c.record), c.admitted) << c.name;
}

TEST(RecordsCaption, WhileRowsArriveAndOnceTheyAreIn) {
    EXPECT_EQ(RowsCaption(250, "Записей", false), "QVConsole - 250 Записей");
    EXPECT_EQ(RowsCaption(0, "Записей", false), "QVConsole - 0 Записей");
    EXPECT_EQ(RowsCaption(10000, "Записей", true), "QVConsole - 10000 Записей...");
    EXPECT_EQ(WaitingCaption("Подождите…"), "QVConsole - Подождите…");
}

TEST(RecordsQueryState, TheWaitAlwaysEnds) {
    RecordsQueryState s;
    EXPECT_FALSE(s.CanShowOpenResult());
    EXPECT_FALSE(s.TakesNewRecords());
    s.QuerySent();
    EXPECT_TRUE(s.queryPending);
    s.WaitFailed();
    EXPECT_FALSE(s.queryPending);
    EXPECT_FALSE(s.CanShowOpenResult());
    s.QuerySent();
    s.ResultFilled();
    EXPECT_TRUE(s.TakesNewRecords());
    EXPECT_TRUE(s.CanShowOpenResult());
    s.QuerySent();
    EXPECT_FALSE(s.TakesNewRecords());
    s.WaitFailed();
    EXPECT_TRUE(s.TakesNewRecords());
}

}  // namespace
}  // namespace qvconsole
