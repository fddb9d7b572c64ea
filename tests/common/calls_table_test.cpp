#include "common/calls_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace {

using qv::CallKey;
using qv::CallRow;
using qv::CallsTable;

CallRow Row(std::string co, std::string date, std::string time) {
    CallRow row;
    row.co = std::move(co);
    row.date = std::move(date);
    row.time = std::move(time);
    row.length = "00:01:15";
    row.ext = "201";
    row.number = "incoming";
    row.callerId = "5123";
    return row;
}

// Runs a one-value query through a connection of its own.
std::string QueryText(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

TEST(CallsTableText, TimesGetTheirColons) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"09 15 00", "09:15:00"}, {"09:15:00", "09:15:00"}, {"00 01 15", "00:01:15"}, {"", ""},
                 {"9 15 0", "9 15 0"}};
    for (const Case& c : cases) EXPECT_EQ(qv::WithTimeColons(c.in), c.out) << c.in;
}

TEST(CallsTableText, LengthsAreHoursMinutesSeconds) {
    struct Case {
        std::uint64_t seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {75, "00:01:15"}, {3725, "01:02:05"}, {360000, "100:00:00"}};
    for (const Case& c : cases) EXPECT_EQ(qv::FormatCallLength(c.seconds), c.text) << c.seconds;
}

TEST(CallsTable, CreateMakesTheSchemaTheIndexAndWal) {
    qv::test::TempFolder dir;
    const auto file = qv::RecordsDbPath(dir.path());
    EXPECT_EQ(file.filename(), "Records.db");
    {
        auto table = CallsTable::Open(file, CallsTable::OpenMode::Create);
        ASSERT_TRUE(table) << table.error().message;
    }
    EXPECT_EQ(QueryText(file, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(QueryText(file, "SELECT group_concat(name, ',') FROM pragma_table_info('calls')"),
              "CO,DATE,TIME,LENGTH,EXT,IEXT,NUMBER,CALLERID,COMMENT,NOTAUTODEL");
    EXPECT_EQ(QueryText(file, "SELECT group_concat(name, ',') FROM pragma_index_info('calls_date_time_co')"),
              "DATE,TIME,CO");
    // Opening again keeps what is there.
    {
        auto table = CallsTable::Open(file, CallsTable::OpenMode::Create);
        ASSERT_TRUE(table);
        ASSERT_TRUE(table->InsertAll({Row("Sales 1", "20240317", "09:15:00")}));
    }
    auto again = CallsTable::Open(file, CallsTable::OpenMode::Existing);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Count().value_or(-1), 1);
}

TEST(CallsTable, ExistingAndReadOnlyNeedTheFile) {
    qv::test::TempFolder dir;
    const auto file = qv::RecordsDbPath(dir.path());
    EXPECT_FALSE(CallsTable::Open(file, CallsTable::OpenMode::Existing));
    EXPECT_FALSE(CallsTable::Open(file, CallsTable::OpenMode::ReadOnly));
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(CallsTable::Open(file, CallsTable::OpenMode::Create));
    auto reader = CallsTable::Open(file, CallsTable::OpenMode::ReadOnly);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->InsertAll({Row("A", "20240317", "09:15:00")}));
}

TEST(CallsTable, ValuesTravelUnchangedAsParameters) {
    qv::test::TempFolder dir;
    auto table = CallsTable::Open(qv::RecordsDbPath(dir.path()), CallsTable::OpenMode::Create);
    ASSERT_TRUE(table);
    CallRow quote = Row("O'Brien; DROP", "20240317", "09:15:00");
    CallRow cyrillic = Row("Приёмная \"1\"", "20240317", "10:00:00");
    cyrillic.iext = 2;
    cyrillic.notAutoDel = 1;
    cyrillic.comment = "звонок";
    ASSERT_TRUE(table->InsertAll({quote, cyrillic}));
    auto rows = table->Select("20240317");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0], quote);
    EXPECT_EQ((*rows)[1], cyrillic);
    EXPECT_EQ((*rows)[0].comment, " ");
    EXPECT_EQ((*rows)[0].notAutoDel, 0);
}

TEST(CallsTable, DeleteTakesOnlyRowsOfItsKey) {
    qv::test::TempFolder dir;
    auto table = CallsTable::Open(qv::RecordsDbPath(dir.path()), CallsTable::OpenMode::Create);
    ASSERT_TRUE(table);
    CallRow second = Row("Sales 1", "20240317", "09:15:00");
    second.iext = 2;
    ASSERT_TRUE(table->InsertAll({Row("Sales 1", "20240317", "09:15:00"), second, Row("Sales 1", "20240317", "09:15:01"),
                                  Row("Sales 2", "20240317", "09:15:00"), Row("Sales 1", "20240318", "09:15:00")}));
    auto tx = table->Begin();
    ASSERT_TRUE(tx);
    EXPECT_EQ(tx->Delete({"20240317", "09:15:00", "Sales 1"}).value_or(-1), 2);
    EXPECT_EQ(tx->Delete({"20240317", "09:15:00", "Sales 1"}).value_or(-1), 0);
    ASSERT_TRUE(tx->Commit());
    EXPECT_EQ(table->Count().value_or(-1), 3);
    EXPECT_FALSE(table->Exists({"20240317", "09:15:00", "Sales 1"}).value_or(true));
    EXPECT_TRUE(table->Exists({"20240317", "09:15:01", "Sales 1"}).value_or(false));
}

TEST(CallsTable, AnUncommittedTransactionLeavesNothing) {
    qv::test::TempFolder dir;
    auto table = CallsTable::Open(qv::RecordsDbPath(dir.path()), CallsTable::OpenMode::Create);
    ASSERT_TRUE(table);
    {
        auto tx = table->Begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(tx->Insert(Row("A", "20240317", "09:15:00")));
    }
    EXPECT_EQ(table->Count().value_or(-1), 0);
}

TEST(CallsTable, InsertIfAbsentAndKeptRows) {
    qv::test::TempFolder dir;
    auto table = CallsTable::Open(qv::RecordsDbPath(dir.path()), CallsTable::OpenMode::Create);
    ASSERT_TRUE(table);
    CallRow kept = Row("B", "20240317", "11:00:00");
    kept.notAutoDel = 1;
    auto tx = table->Begin();
    ASSERT_TRUE(tx);
    EXPECT_TRUE(tx->InsertIfAbsent(Row("A", "20240317", "09:15:00")).value_or(false));
    EXPECT_FALSE(tx->InsertIfAbsent(Row("A", "20240317", "09:15:00")).value_or(true));
    EXPECT_TRUE(tx->InsertIfAbsent(kept).value_or(false));
    ASSERT_TRUE(tx->Commit());
    EXPECT_EQ(table->Count().value_or(-1), 2);
    auto keptKeys = table->KeptOn("20240317");
    ASSERT_TRUE(keptKeys);
    EXPECT_EQ(*keptKeys, (std::vector<CallKey>{{"20240317", "11:00:00", "B"}}));
}

TEST(CallsTable, ASecondWriterWaitsForTheFirstAndThenSucceeds) {
    qv::test::TempFolder dir;
    const auto file = qv::RecordsDbPath(dir.path());
    auto first = CallsTable::Open(file, CallsTable::OpenMode::Create);
    auto second = CallsTable::Open(file, CallsTable::OpenMode::Existing, std::chrono::milliseconds(50));
    ASSERT_TRUE(first && second);
    {
        auto tx = first->Begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(tx->Insert(Row("A", "20240317", "09:15:00")));
        // Busy: reported as an error, not a silent success.
        EXPECT_FALSE(second->Begin());
        // Readers still see the last committed state.
        EXPECT_EQ(second->Count().value_or(-1), 0);
        ASSERT_TRUE(tx->Commit());
    }
    ASSERT_TRUE(second->InsertAll({Row("B", "20240317", "09:15:00")}));
    EXPECT_EQ(first->Count().value_or(-1), 2);
}

// A connection that stays open while the file grows: its cache keeps the
// pages it wrote unless it is bounded. Two files, the same rows in each.
TEST(CallsTable, ABoundedPageCacheStaysAtItsLimitWhileTheFileGrows) {
    qv::test::TempFolder dir;
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    const auto boundedFile = qv::RecordsDbPath(dir.path() / "a");
    auto bounded = CallsTable::Open(boundedFile, CallsTable::OpenMode::Create);
    auto unbounded = CallsTable::Open(qv::RecordsDbPath(dir.path() / "b"), CallsTable::OpenMode::Create);
    ASSERT_TRUE(bounded && unbounded);
    ASSERT_TRUE(bounded->LimitPageCache(128));
    constexpr int kBatches = 50, kRowsPerBatch = 100;
    for (int b = 0; b < kBatches; ++b) {
        std::vector<CallRow> rows;
        for (int r = 0; r < kRowsPerBatch; ++r) {
            const int n = b * kRowsPerBatch + r;
            char time[16];
            std::snprintf(time, sizeof time, "%02d:%02d:%02d", n / 3600 % 24, n / 60 % 60, n % 60);
            rows.push_back(Row("Line " + std::to_string(n % 450), "20240317", time));
        }
        ASSERT_TRUE(bounded->InsertAll(rows));
        ASSERT_TRUE(unbounded->InsertAll(rows));
    }
    EXPECT_EQ(bounded->Count().value_or(-1), kBatches * kRowsPerBatch);
    std::error_code ec;
    ASSERT_GT(std::filesystem::file_size(boundedFile, ec) +
                  std::filesystem::file_size(boundedFile.string() + "-wal", ec),
              512u * 1024);
    EXPECT_GT(bounded->PageCacheBytes(), 0);
    EXPECT_LE(bounded->PageCacheBytes(), 144 * 1024);
    // Without the bound the cache holds several times as much.
    EXPECT_GT(unbounded->PageCacheBytes(), 3 * bounded->PageCacheBytes());
}

}  // namespace

TEST(CallsTable, RangesKeepTheirTimesToTheEdgeDaysAndComeInTimeOrder) {
    qv::test::TempFolder dir;
    auto table = qv::CallsTable::Open(qv::RecordsDbPath(dir.path()), qv::CallsTable::OpenMode::Create);
    ASSERT_TRUE(table);
    auto row = [](std::string date, std::string time, std::string co) {
        qv::CallRow r;
        r.date = std::move(date), r.time = std::move(time), r.co = std::move(co), r.length = "00:00:01";
        return r;
    };
    ASSERT_TRUE(table->InsertAll({row("20240302", "23:00:00", "b"), row("20240301", "09:59:59", "a"),
                                  row("20240301", "10:00:00", "a"), row("20240302", "01:00:00", "a"),
                                  row("20240303", "12:00:00", "a"), row("20240303", "12:00:01", "a"),
                                  row("20240304", "00:00:00", "a")}));
    auto rows = table->SelectRange("20240301", "10:00:00", "20240303", "12:00:00");
    ASSERT_TRUE(rows) << rows.error().message;
    std::vector<std::string> got;
    for (const auto& r : *rows) got.push_back(r.date + " " + r.time);
    EXPECT_EQ(got, (std::vector<std::string>{"20240301 10:00:00", "20240302 01:00:00", "20240302 23:00:00",
                                             "20240303 12:00:00"}));
    auto days = table->SelectDays("20240302", "20240303");
    ASSERT_TRUE(days);
    EXPECT_EQ(days->size(), 4u);

    auto tx = table->Begin();
    ASSERT_TRUE(tx);
    auto commented = tx->SetComment({"20240301", "10:00:00", "a"}, "it's 100% ; fine");
    ASSERT_TRUE(commented);
    EXPECT_EQ(*commented, 1);
    auto kept = tx->SetNotAutoDel({"20240302", "23:00:00", "b"}, 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, 1);
    EXPECT_EQ(*tx->SetNotAutoDel({"20240302", "23:00:00", "a"}, 1), 0);
    ASSERT_TRUE(tx->Commit());
    auto all = table->Select();
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)[2].comment, "it's 100% ; fine");
    EXPECT_EQ((*all)[0].notAutoDel, 1);
    EXPECT_EQ((*all)[3].notAutoDel, 0);
}

TEST(CallsTable, PeriodListsAreBoundAsJsonArraysWhateverTheyHold) {
    qv::test::TempFolder dir;
    auto table = qv::CallsTable::Open(qv::RecordsDbPath(dir.path()), qv::CallsTable::OpenMode::Create);
    ASSERT_TRUE(table);
    auto row = [](std::string time, std::string co, std::string number, std::string caller) {
        qv::CallRow r;
        r.date = "20240301", r.time = std::move(time), r.co = std::move(co), r.length = "00:00:01";
        r.number = std::move(number), r.callerId = std::move(caller);
        return r;
    };
    ASSERT_TRUE(table->InsertAll({row("10:00:00", "a", "1\"2", "x"), row("10:00:01", "b'c", "3", "x\\y"),
                                  row("10:00:02", "Линия", "4", std::string("\x01z", 2)), row("10:00:03", "d", "5", "6")}));
    struct Case {
        std::optional<std::vector<std::string>> lines, numbers;
        std::vector<std::string> times;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {"10:00:00", "10:00:01", "10:00:02", "10:00:03"}},
        {std::vector<std::string>{"b'c", "Линия"}, std::nullopt, {"10:00:01", "10:00:02"}},
        {std::vector<std::string>{"a' OR '1'='1", "\"); DROP TABLE calls; --"}, std::nullopt, {}},
        {std::vector<std::string>{}, std::nullopt, {}},
        {std::nullopt, std::vector<std::string>{"1\"2", "x\\y"}, {"10:00:00", "10:00:01"}},
        {std::nullopt, std::vector<std::string>{std::string("\x01z", 2), "6"}, {"10:00:02", "10:00:03"}},
        {std::vector<std::string>{"a", "d"}, std::vector<std::string>{"6"}, {"10:00:03"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> times;
        auto done = table->ForEachInPeriod({"20240301", "00:00:00", "20240301", "23:59:59", c.lines, c.numbers},
                                           [&](const qv::CallRow& r) { times.push_back(r.time); });
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(times, c.times);
    }
    std::vector<std::string> many;
    for (int i = 0; i < 10000; ++i) many.push_back(std::to_string(i));
    many.push_back("d");
    int found = 0;
    ASSERT_TRUE(table->ForEachInPeriod({"20240301", "00:00:00", "20240301", "23:59:59", many, std::nullopt},
                                       [&](const qv::CallRow&) { ++found; }));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(table->Count().value_or(0), 4);
}
