#include "manager/database/call_row_sink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/record_trailer.h"
#include "manager/call_info_writer.h"
#include "manager/conversion/recording_split.h"
#include "manager/record_store.h"
#include "manager/recording_mover.h"
#include "tests/manager/database/test_server.h"
#include "tests/manager/fixtures.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {
namespace {

using namespace qvtest;

class FixedMatcher final : public NumberMatcher {
public:
    explicit FixedMatcher(MatchResult result) : result_(std::move(result)) {}
    MatchResult Match(MatcherKind, const RecordingFacts&, const Settings&) override { return result_; }

private:
    MatchResult result_;
};

qv::CallRow Expected(const std::string& co, const std::string& date, const std::string& time,
                     const std::string& length, const std::string& ext, int iext) {
    qv::CallRow row;
    row.co = co, row.date = date, row.time = time, row.length = length, row.ext = ext, row.iext = iext;
    row.number = "incoming";
    row.callerId = "5123";
    return row;
}

TEST(CallRowsFor, RowsByExtensionsAndNumberSource) {
    RecordingFacts facts;
    facts.lineName = "Sales 1";
    facts.name.start = Start(17, 3, 2024, 23, 59, 58);
    facts.bytesPerSecond = 16000;
    facts.fileSize = 44 + 30 * 16000;
    MatchResult match;
    match.number = "incoming";
    match.callerId = "5123";
    StoredRecord record{facts, match, "x", facts.name.start, 30, false, std::nullopt};

    struct Case {
        const char* what;
        std::vector<std::string> extensions;
        int source;
        std::vector<qv::CallRow> rows;
    };
    const Case cases[] = {
        {"no extension", {}, 0, {Expected("Sales 1", "20240317", "23:59:58", "00:00:30", "", 0)}},
        {"one extension", {"201"}, 1, {Expected("Sales 1", "20240317", "23:59:58", "00:00:30", "201", 0)}},
        {"billing, three extensions (past midnight)",
         {"201", "202", "203"},
         1,
         {Expected("Sales 1", "20240317", "23:59:58", "00:00:30", "201", 0),
          Expected("Sales 1", "20240317", "23:59:59", "00:00:00", "202", 2),
          Expected("Sales 1", "20240318", "00:00:00", "00:00:00", "203", 2)}},
        {"another source keeps the recording findable",
         {"201", "202"},
         0,
         {Expected("Sales 1", "20240317", "23:59:58", "00:00:30", "201", 0)}},
    };
    for (const Case& c : cases) {
        match.extensions = c.extensions;
        EXPECT_EQ(CallRowsFor(record, c.source), c.rows) << c.what;
    }

    // CTI: one row per part between transfers.
    match.extensions = {"201", "202"};
    const std::time_t start = ToTime(facts.name.start);
    match.transferTimes = {start + 10, start + 30};
    EXPECT_EQ(CallRowsFor(record, 3),
              (std::vector<qv::CallRow>{Expected("Sales 1", "20240317", "23:59:58", "00:00:10", "201", 0),
                                        Expected("Sales 1", "20240318", "00:00:08", "00:00:20", "202", 2)}));

    // A segment file of a split recording: its own row.
    StoredRecord segment{facts, match, "x", Start(18, 3, 2024, 0, 0, 8), 20, false, StoredSegment{1, "202", 1}};
    EXPECT_EQ(CallRowsFor(segment, 3),
              (std::vector<qv::CallRow>{Expected("Sales 1", "20240318", "00:00:08", "00:00:20", "202", 1)}));
}

// A mover with the database sink over a throwaway DataFolder and storage root.
class SinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_);
        fs::create_directories(storage_);
        fs::create_directories(dir_.path() / ".locks");
    }

    void Publish(const std::function<void(Settings&)>& change) {
        Settings s;
        s.dataLoaded = true;
        s.data.storageRoot = storage_.string();
        s.data.minimumLength = 1;
        s.data.databaseInUse = 1;
        s.data.databaseFolder = dir_.path().string();
        change(s);
        settings_.Publish(std::make_shared<const Settings>(s));
    }

    // Hands over and stores one 75-second ZS recording of `lineName` started at 09:15:00 + `second`.
    MoveOutcome StoreCall(const std::string& lineName, int second = 0) {
        const std::string name = RawName('0', Start(17, 3, 2024, 9, 15, second), kZsDevice, 5);
        qv::test::WriteFileBytes(temp_ / name, RawRecording(false, 75 * 16000, second + 1));
        FixedMatcher matcher(MatchResult{"incoming", "5123", {"201"}, {}, false});
        DatabaseSink sink(rows_, server_.get(), log_);
        MoveFileTh mover(settings_, store_, callInfo_, log_, MoverHooks{&matcher, nullptr, &sink});
        return mover.Execute(MoverJob{name, lineName, qv::DeviceKind::ZS, false});
    }

    std::vector<qv::CallRow> SqliteRows() {
        auto table = qv::CallsTable::Open(qv::RecordsDbPath(dir_.path()), qv::CallsTable::OpenMode::ReadOnly);
        if (!table) return {};
        return table->Select().value_or(std::vector<qv::CallRow>{});
    }

    std::string Log() { return qv::test::ReadFileBytes(log_.path()); }

    qv::test::TempFolder dir_;
    fs::path temp_ = dir_.path() / "TempData";
    fs::path storage_ = dir_.path() / "Storage";
    SettingsStore settings_;
    ManagerLog log_{dir_.path()};
    RecordStore store_{temp_, dir_.path() / ".locks", false};
    CallInfoWriter callInfo_{temp_, dir_.path() / ".locks"};
    CallRowWriter rows_{log_};
    std::unique_ptr<ServerRowWriter> server_ = std::make_unique<ServerRowWriter>(
        [](const qv::SqlServerSettings&) { return test::TestOdbcConnectionString(); });
};

TEST_F(SinkTest, AStoredCallGetsItsRowWithEveryValue) {
    Publish([](Settings&) {});
    ASSERT_EQ(StoreCall("Sales 1"), MoveOutcome::Stored);
    EXPECT_TRUE(fs::exists(storage_ / "VoiceData" / "20240317" / "Sales 1091500.wav"));
    EXPECT_EQ(SqliteRows(),
              (std::vector<qv::CallRow>{Expected("Sales 1", "20240317", "09:15:00", "00:01:15", "201", 0)}));
    EXPECT_EQ(SqliteRows().at(0).comment, " ");
}

TEST_F(SinkTest, TheDatabaseSwitchOffWritesNoRow) {
    Publish([](Settings& s) { s.data.databaseInUse = 0; });
    ASSERT_EQ(StoreCall("Sales 1"), MoveOutcome::Stored);
    EXPECT_FALSE(fs::exists(qv::RecordsDbPath(dir_.path())));
}

TEST_F(SinkTest, ServerRowsPerChannelOfTheLine) {
    test::TestServer server;
    QV_REQUIRE_TEST_SERVER(server);
    const std::string one = test::Unique("one"), none = test::Unique("none"), shared = test::Unique("two");
    server.AddChannel(21, one);
    server.AddChannel(22, shared);
    server.AddChannel(23, shared);
    server.Track(none);
    Publish([](Settings& s) { s.sql = {"test server", false, "quorvox", "x"}; });
    ASSERT_EQ(StoreCall(one, 0), MoveOutcome::Stored);
    ASSERT_EQ(StoreCall(none, 1), MoveOutcome::Stored);
    ASSERT_EQ(StoreCall(shared, 2), MoveOutcome::Stored);

    const auto rows = server.RecordsOf(one);
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string> golden = {"21",   "2024-03-17 09:15:00", "75", "0", "1",
                                             "20240317\\" + one + "091500.wav", "0",  "0", "0",
                                             "0",    " ",                   "201", one, "0",
                                             "0",    "incoming",            "5123", "1", "0", "0"};
    EXPECT_EQ(rows[0], golden);
    EXPECT_TRUE(server.RecordsOf(none).empty());
    const auto two = server.RecordsOf(shared);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0][0], "22");
    EXPECT_EQ(two[1][0], "23");
    EXPECT_EQ(two[0][1], "2024-03-17 09:15:02");
    EXPECT_EQ(SqliteRows().size(), 3u);  // every call has its own row either way
}

TEST_F(SinkTest, AnUnreachableServerIsLoggedAndTheRecordingStored) {
    server_ = std::make_unique<ServerRowWriter>(
        [](const qv::SqlServerSettings& sql) {
            return "DRIVER={PostgreSQL Unicode};SERVER={127.0.0.1};PORT={1};DATABASE={norvanta};UID={u};PWD=" +
                   odbc::QuoteAttribute(sql.password) + ";";
        },
        std::chrono::seconds(2));
    Publish([](Settings& s) { s.sql = {"127.0.0.1", false, "u", "Very-Secret-1"}; });
    ASSERT_EQ(StoreCall("Sales 1"), MoveOutcome::Stored);
    EXPECT_TRUE(fs::exists(storage_ / "VoiceData" / "20240317" / "Sales 1091500.wav"));
    EXPECT_TRUE(fs::is_empty(temp_ / ".qvstore") || !fs::exists(temp_ / ".qvstore"));
    EXPECT_EQ(SqliteRows().size(), 1u);
    const std::string log = Log();
    EXPECT_NE(log.find("Строка SQL Server для записи Sales 1091500.wav (Sales 1 20240317 09:15:00) не записана"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Very-Secret-1"), std::string::npos);
}

TEST_F(SinkTest, ARowThatCannotBeWrittenIsLoggedWithItsValues) {
    Publish([&](Settings& s) { s.data.databaseFolder = (dir_.path() / "no such folder").string(); });
    rows_.Stop();  // the writer refuses at once, as after its retries
    ASSERT_EQ(StoreCall("Sales 1"), MoveOutcome::Stored);
    EXPECT_NE(Log().find("Строка записи Sales 1091500.wav не записана в Records.db"), std::string::npos);
    EXPECT_NE(Log().find("CO=Sales 1; DATE=20240317; TIME=09:15:00; LENGTH=00:01:15; EXT=201; IEXT=0; "
                         "NUMBER=incoming; CALLERID=5123"),
              std::string::npos)
        << Log();
}

TEST_F(SinkTest, ARecoveredRecordingGetsItsRowOnceFromItsTrailer) {
    Publish([](Settings&) {});
    const fs::path day = storage_ / "VoiceData" / "20240317";
    fs::create_directories(day);
    const fs::path stored = day / "Sales 1091500.wav";
    qv::test::WriteFileBytes(stored,
                             RawRecording(false, 75 * 16000) + qv::StoredTrailerBytes("incoming", "201", "5123"));
    RecordingFacts facts;
    facts.lineName = "Sales 1";
    facts.name.start = Start(17, 3, 2024, 9, 15, 0);
    MatchResult none;
    DatabaseSink sink(rows_, nullptr, log_);
    for (int i = 0; i < 2; ++i)
        sink.RecordStored(StoredRecord{facts, none, stored, facts.name.start, 0, true, std::nullopt}, *settings_.Get());
    EXPECT_EQ(SqliteRows(),
              (std::vector<qv::CallRow>{Expected("Sales 1", "20240317", "09:15:00", "00:01:15", "201", 0)}));
}

}  // namespace
}  // namespace qvmanager
