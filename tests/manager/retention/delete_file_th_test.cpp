#include "manager/retention/delete_file_th.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "manager/database/call_row_sink.h"
#include "platform/mutex/named_mutex.h"
#include "tests/manager/retention/retention_fixture.h"

namespace qvmanager {
namespace {

using test::RetentionFixture;

TEST(RetentionDates, DayFolderNames) {
    EXPECT_EQ(DayNumberOf("19700101"), 0);
    EXPECT_EQ(DayNumberOf("20240317") - DayNumberOf("20240216"), 30);
    EXPECT_EQ(DayNumberOf("20240301") - DayNumberOf("20240229"), 1);
    for (const char* bad : {"20240230", "20230229", "2024abcd", "20241301", "20240100", "00000101", "2024031", "+2024031"})
        EXPECT_EQ(DayNumberOf(bad), -1) << bad;
}

TEST(Retention, AgePassDeletesOldMarkedRecordingsAndTheirRowsOnly) {
    RetentionFixture f;  // today 17.03.2024
    // 30 days before today: old.
    const auto oldMarked = f.Add("20240216", "Sales 1", "091500");
    const auto emptyName = f.Add("20240216", "", "091600");  // 10 characters: the age pass takes it
    const auto keptByMark = f.Add("20240216", "Sales 1", "091700", 'N');
    const auto keptByRow = f.Add("20240216", "Sales 2", "091800", 'I', 1000, true);
    qv::test::WriteFileBytes(f.voiceData() / "20240216" / ".qv-x.part", std::string(300, 'I'));
    // An old folder with nothing kept goes entirely.
    const auto oldOnly = f.Add("20240101", "Sales 3", "100000");
    // 29 days before, today and 30 days ahead: kept (a clock set back deletes nothing).
    const auto young = f.Add("20240217", "Sales 1", "091500");
    const auto todays = f.Add("20240317", "Sales 1", "091500");
    const auto future = f.Add("20240416", "Sales 1", "091500");
    // Names that are not dates are passed over, and the pass goes on.
    fs::create_directories(f.voiceData() / "2024abcd");
    fs::create_directories(f.voiceData() / "20240230");
    qv::test::WriteFileBytes(f.voiceData() / "2024abcd" / "Sales 1091500.wav", std::string(300, 'I'));

    auto passes = f.Passes(30, 100);
    const RetentionReport report = passes.AgePass();

    EXPECT_EQ(report.filesDeleted, 3u);
    EXPECT_EQ(report.rowsDeleted, 3u);
    EXPECT_EQ(report.foldersRemoved, 1u);
    for (const auto& gone : {oldMarked, emptyName, oldOnly}) EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const auto& kept : {keptByMark, keptByRow, young, todays, future}) EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::exists(f.voiceData() / "20240216" / ".qv-x.part"));
    EXPECT_FALSE(fs::exists(f.voiceData() / "20240101"));
    EXPECT_TRUE(fs::exists(f.voiceData() / "2024abcd" / "Sales 1091500.wav"));

    EXPECT_FALSE(f.HasRow("20240216", "Sales 1", "091500"));
    EXPECT_FALSE(f.HasRow("20240216", "", "091600"));
    EXPECT_FALSE(f.HasRow("20240101", "Sales 3", "100000"));
    EXPECT_TRUE(f.HasRow("20240216", "Sales 1", "091700"));
    EXPECT_TRUE(f.HasRow("20240216", "Sales 2", "091800"));
    EXPECT_TRUE(f.HasRow("20240217", "Sales 1", "091500"));
    EXPECT_EQ(f.table().Count().value_or(-1), 5);

    EXPECT_NE(f.Log().find("2024abcd не является датой"), std::string::npos) << f.Log();
    EXPECT_NE(f.Log().find("20240230 не является датой"), std::string::npos);
}

TEST(Retention, WithTheDatabaseOffOnlyFilesGo) {
    RetentionFixture f;
    const auto old = f.Add("20240101", "Sales 1", "091500");
    const auto keptByRowOnly = f.Add("20240101", "Sales 2", "091500", 'I', 1000, true);
    f.Publish(false);
    auto passes = f.Passes(30, 100);
    const RetentionReport report = passes.AgePass();
    EXPECT_EQ(report.filesDeleted, 2u);  // the row is not consulted
    EXPECT_EQ(report.rowsDeleted, 0u);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(keptByRowOnly));
    EXPECT_EQ(f.table().Count().value_or(-1), 2);
}

// Three day folders of two 100000-byte recordings each (plus trailers).
struct QuotaCase {
    const char* what;
    std::int32_t percent;
    char secondDayMark;  // of the first recording of the second day
    std::vector<std::string> gone;
};

TEST(Retention, QuotaPassDeletesFromTheOldestFoldersAWholeFolderAtATime) {
    const std::uint64_t kCapacity = 1'000'000;
    const QuotaCase cases[] = {
        {"under the quota", 70, 'I', {}},
        {"excess met in the oldest folder", 50, 'I', {"20240301/A100000.wav", "20240301/B100000.wav"}},
        {"kept recordings are passed over",
         20,
         'N',
         {"20240301/A100000.wav", "20240301/B100000.wav", "20240302/B100000.wav", "20240303/A100000.wav",
          "20240303/B100000.wav"}},
    };
    for (const QuotaCase& c : cases) {
        RetentionFixture f;
        // Listed in no particular order; the pass sorts by date.
        for (const char* day : {"20240303", "20240301", "20240302"}) {
            const bool second = std::string(day) == "20240302";
            f.Add(day, "A", "100000", second ? c.secondDayMark : 'I', 100000);
            f.Add(day, "B", "100000", 'I', 100000);
        }
        auto passes = f.Passes(0, c.percent, kCapacity);
        const RetentionReport report = passes.QuotaPass();
        EXPECT_EQ(report.limitBytes, kCapacity * static_cast<std::uint64_t>(c.percent) / 100) << c.what;
        EXPECT_EQ(report.usedBytes, 6u * 100200) << c.what;
        EXPECT_EQ(report.filesDeleted, c.gone.size()) << c.what;
        EXPECT_EQ(report.rowsDeleted, c.gone.size()) << c.what;
        for (const std::string& gone : c.gone) {
            EXPECT_FALSE(fs::exists(f.voiceData() / gone)) << c.what << ": " << gone;
            const std::string day = gone.substr(0, 8), line = gone.substr(9, 1);
            EXPECT_FALSE(f.HasRow(day, line, "100000")) << c.what << ": " << gone;
        }
        EXPECT_EQ(f.table().Count().value_or(-1), static_cast<std::int64_t>(6 - c.gone.size())) << c.what;
    }
}

TEST(Retention, QuotaPassNeverTakesShortNamesNorUnmarkedRecordings) {
    RetentionFixture f;
    const auto shortName = f.Add("20240301", "", "100000", 'I', 100000);
    const auto unmarked = f.Add("20240301", "Sales 1", "100000", 'N', 100000);
    auto passes = f.Passes(0, 10, 1'000'000);
    const RetentionReport report = passes.QuotaPass();
    EXPECT_EQ(report.usedBytes, 200400u);
    EXPECT_EQ(report.filesDeleted, 0u);
    EXPECT_TRUE(fs::exists(shortName));
    EXPECT_TRUE(fs::exists(unmarked));
}

TEST(Retention, QuotaPassCountsFoldersAboveFourGigabytes) {
    RetentionFixture f;
    const fs::path folder = f.voiceData() / "20240301";
    fs::create_directories(folder);
    // A sparse 5 GB recording with its mark.
    const fs::path big = folder / "Sales 1100000.wav";
    const std::uint64_t size = 5ull << 30;
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ASSERT_EQ(::pwrite(fd, "I", 1, static_cast<off_t>(size - 200)), 1);
        ::close(fd);
    }
    auto passes = f.Passes(0, 50, 8ull << 30);
    const RetentionReport report = passes.QuotaPass();
    EXPECT_EQ(report.usedBytes, size);
    EXPECT_EQ(report.filesDeleted, 1u);
    EXPECT_EQ(report.bytesDeleted, size);
    EXPECT_FALSE(fs::exists(big));
}

TEST(Retention, QuotaPassWithoutADriveSizeDoesNothing) {
    RetentionFixture f;
    const auto file = f.Add("20240301", "Sales 1", "100000");
    auto passes = f.Passes(0, 10, 0);
    EXPECT_EQ(passes.QuotaPass().filesDeleted, 0u);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_NE(f.Log().find("размер диска"), std::string::npos);
}

TEST(Retention, SizingTakesNoLock) {
    RetentionFixture f;
    for (int i = 0; i < 20; ++i) f.Add("20240301", "Line" + std::to_string(i), "100000");
    qv::platform::NamedMutex conv("mutexconv", f.locks());
    ASSERT_TRUE(conv.Lock());
    std::atomic<bool> done{false};
    RetentionReport report;
    std::jthread pass([&] {
        auto passes = f.Passes(0, 99, 1'000'000);  // under the quota: sizing only
        report = passes.QuotaPass();
        done = true;
    });
    EXPECT_TRUE(qv::test::WaitUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    conv.Unlock();
    pass.join();
    EXPECT_EQ(report.usedBytes, 20u * 1200);
}

TEST(Retention, TheThreadRunsAtOnceAndStopsWhenAsked) {
    RetentionFixture f;
    const auto old = f.Add("20240101", "Sales 1", "091500");
    auto deps = f.Deps();
    auto task = RetentionTaskFactory(deps);
    Settings settings;
    settings.data.retentionDays = 30;
    settings.data.storageRoot = f.storage().string();
    auto thread = task(settings);
    ASSERT_TRUE(thread);
    auto* retention = dynamic_cast<DeleteFileTh*>(thread.get());
    ASSERT_NE(retention, nullptr);
    EXPECT_TRUE(qv::test::WaitUntil([&] { return retention->runs() >= 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(f.HasRow("20240101", "Sales 1", "091500"));
    thread.reset();  // joins while it waits for its next run
}

}  // namespace
}  // namespace qvmanager

namespace qvmanager::test {
namespace {

// The rows the mover writes for a billing call of three extensions on a line
// whose name the file name spells differently; retention leaves none of them.
TEST(RetentionRows, ABillingRecordingWithThreeExtensionsLeavesNoRow) {
    RetentionFixture f;  // today 17.03.2024
    const std::string day = "20240216";
    auto stored = [&](const std::string& line, int hour, int minute, int second, std::vector<std::string> exts) {
        RecordingFacts facts;
        facts.lineName = line;
        MatchResult match;
        match.number = "4951234567";
        match.extensions = exts;
        qv::RecordingStart start;
        start.day = 16, start.month = 2, start.year = 2024, start.hour = hour, start.minute = minute,
        start.second = second;
        const auto name = qv::StoredRecordingName(line, hour, minute, second);
        EXPECT_TRUE(name);
        const fs::path file = f.voiceData() / day / *name;
        fs::create_directories(file.parent_path());
        std::string joined;
        for (const std::string& e : exts) joined += (joined.empty() ? "" : ",") + e;
        qv::test::WriteFileBytes(file, std::string(1000, 'a') + qv::StoredTrailerBytes("4951234567", joined, ""));
        StoredRecord record{facts, match, file, start, 10, false, std::nullopt};
        const std::vector<qv::CallRow> rows = CallRowsFor(record, 1);
        EXPECT_TRUE(f.table().InsertAll(rows));
        return std::make_pair(file, rows.size());
    };
    const auto [billing, billingRows] = stored("Продажи/1", 9, 15, 0, {"201", "202", "203"});
    ASSERT_EQ(billingRows, 3u);  // 09:15:00 IEXT 0, 09:15:01 and 09:15:02 IEXT 2
    const auto [next, nextRows] = stored("Продажи/1", 9, 15, 3, {"204"});  // the next call of the line: young rows stay
    const auto [other, otherRows] = stored("Склад", 9, 15, 0, {"301", "302"});
    ASSERT_EQ(f.table().Count().value_or(-1), 6);

    // Only the billing call's file is old enough: the others are set aside and put back.
    const fs::path aside = f.voiceData() / "aside";
    fs::create_directories(aside);
    fs::rename(next, aside / next.filename());
    fs::rename(other, aside / other.filename());
    const RetentionReport report = f.Passes(30, 100).AgePass();
    EXPECT_EQ(report.filesDeleted, 1u);
    EXPECT_FALSE(fs::exists(billing));
    EXPECT_EQ(report.rowsDeleted, 3u);
    auto left = f.table().Select(day);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 3u);
    for (const qv::CallRow& row : *left) EXPECT_TRUE(row.time == "09:15:03" || row.co == "Склад") << row.time;
}

TEST(RetentionRows, RowsOfAFileAreFoundByItsSpellingAndTime) {
    auto row = [](std::string co, std::string time, int iext, std::string length) {
        qv::CallRow r;
        r.co = std::move(co), r.date = "20240216", r.time = std::move(time), r.iext = iext, r.length = std::move(length);
        return r;
    };
    const std::vector<qv::CallRow> day = {
        row("a/b", "10:00:00", 0, "00:00:30"), row("a/b", "10:00:01", 2, "00:00:00"), row("a/b", "10:00:02", 2, "00:00:00"),
        row("a/b", "10:00:03", 2, "00:00:00"), row("a/b", "10:00:01", 0, "00:00:20"), row("a:c", "10:00:00", 1, "00:00:05"),
        row("ab", "10:00:00", 0, "00:00:30")};
    const auto name = qv::StoredRecordingName("a/b", 10, 0, 0);
    ASSERT_TRUE(name);
    const auto keys = RowsOfDeletedRecording(day, "20240216", *name, 3);
    std::vector<std::string> found;
    for (const qv::CallKey& k : keys) found.push_back(k.co + " " + k.time + " " + std::to_string(k.iext.value_or(-1)));
    EXPECT_EQ(found, (std::vector<std::string>{"a/b 10:00:00 0", "a/b 10:00:01 2", "a/b 10:00:02 2"}));
    // No row at all: the key of the file name itself.
    const auto fallback = RowsOfDeletedRecording({}, "20240216", "ab100000.wav", 1);
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].co, "ab");
    EXPECT_EQ(fallback[0].time, "10:00:00");
}

}  // namespace
}  // namespace qvmanager::test
