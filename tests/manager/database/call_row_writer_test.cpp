#include "manager/database/call_row_writer.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {
namespace {

qv::CallRow Row(const std::string& co, const std::string& time) {
    qv::CallRow row;
    row.co = co;
    row.date = "20240317";
    row.time = time;
    row.length = "00:00:10";
    return row;
}

std::string Time(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", n / 3600 % 24, n / 60 % 60, n % 60);
    return text;
}

TEST(CallRowWriter, CreatesTheDatabaseAndWritesConcurrentCallersInBatches) {
    qv::test::TempFolder dir;
    ManagerLog log(dir.path());
    CallRowWriter writer(log);
    constexpr int kThreads = 8, kPerThread = 40;
    std::vector<std::jthread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                if (writer.Insert(dir.path(), {Row("L" + std::to_string(t), Time(i))}).value_or(0) != 1) ++failures;
        });
    threads.clear();
    EXPECT_EQ(failures.load(), 0);
    auto table = qv::CallsTable::Open(qv::RecordsDbPath(dir.path()), qv::CallsTable::OpenMode::ReadOnly);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Count().value_or(-1), kThreads * kPerThread);

    EXPECT_EQ(writer.Delete(dir.path(), {{"20240317", Time(0), "L0"}, {"20240317", Time(1), "L0"}, {"x", "y", "z"}})
                  .value_or(-1),
              2);
    EXPECT_EQ(table->Count().value_or(-1), kThreads * kPerThread - 2);
}

TEST(CallRowWriter, InsertIfAbsentSkipsRowsThatExist) {
    qv::test::TempFolder dir;
    ManagerLog log(dir.path());
    CallRowWriter writer(log);
    ASSERT_EQ(writer.Insert(dir.path(), {Row("A", "09:15:00")}).value_or(-1), 1);
    EXPECT_EQ(writer.Insert(dir.path(), {Row("A", "09:15:00"), Row("B", "09:15:00")}, true).value_or(-1), 1);
    auto table = qv::CallsTable::Open(qv::RecordsDbPath(dir.path()), qv::CallsTable::OpenMode::ReadOnly);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Count().value_or(-1), 2);
}

TEST(CallRowWriter, ARecordsDbReplacedUnderTheWriterIsNoticedAndTheNewFileTakesTheRows) {
    qv::test::TempFolder dir;
    ManagerLog log(dir.path());
    CallRowWriter writer(log);
    const std::filesystem::path file = qv::RecordsDbPath(dir.path());
    ASSERT_EQ(writer.Insert(dir.path(), {Row("A", "09:15:00")}).value_or(-1), 1);
    // Another database renamed over the open one, as an operator restores a copy.
    const std::filesystem::path copy = dir.path() / "restored.db";
    {
        auto created = qv::CallsTable::Open(copy, qv::CallsTable::OpenMode::Create);
        ASSERT_TRUE(created);
    }
    std::filesystem::rename(copy, file);
    ASSERT_EQ(writer.Insert(dir.path(), {Row("B", "09:16:00")}).value_or(-1), 1);
    EXPECT_NE(qv::test::ReadFileBytes(log.path()).find(" Records.db " + file.string() + " заменён другим файлом"),
              std::string::npos)
        << qv::test::ReadFileBytes(log.path());
    auto table = qv::CallsTable::Open(file, qv::CallsTable::OpenMode::ReadOnly);
    ASSERT_TRUE(table);
    const auto rows = table->Select().value_or(std::vector<qv::CallRow>{});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].co, "B");
    // Removed: created anew.
    std::filesystem::remove(file);
    ASSERT_EQ(writer.Insert(dir.path(), {Row("C", "09:17:00")}).value_or(-1), 1);
    EXPECT_NE(qv::test::ReadFileBytes(log.path()).find("удалён: создаётся заново"), std::string::npos);
}

TEST(CallRowWriter, ABusyDatabaseIsRetriedAndLoggedUntilItIsFree) {
    qv::test::TempFolder dir;
    ManagerLog log(dir.path());
    CallRowWriter::Options options;
    options.attempts = 1000;
    options.firstPause = std::chrono::milliseconds(5);
    options.busyTimeout = std::chrono::milliseconds(20);
    CallRowWriter writer(log, options);

    // Another process of the installation holds the write lock.
    auto holder = qv::CallsTable::Open(qv::RecordsDbPath(dir.path()), qv::CallsTable::OpenMode::Create);
    ASSERT_TRUE(holder);
    auto tx = holder->Begin();
    ASSERT_TRUE(tx);
    std::jthread release([&] {
        // Released once the writer has reported a retry.
        qv::test::WaitUntil([&] { return qv::test::ReadFileBytes(log.path()).find("попытка") != std::string::npos; },
                            std::chrono::seconds(60));
        ASSERT_TRUE(tx->Commit());
    });
    EXPECT_EQ(writer.Insert(dir.path(), {Row("A", "09:15:00")}).value_or(-1), 1);
    release.join();
    EXPECT_EQ(holder->Count().value_or(-1), 1);
    EXPECT_NE(qv::test::ReadFileBytes(log.path()).find("Records.db: ошибка записи"), std::string::npos);
}

// The writer stays open for the life of the program while Records.db grows;
// its page cache keeps to its bound.
TEST(CallRowWriter, ItsPageCacheStaysBoundedWhileRecordsDbGrows) {
    qv::test::TempFolder dir;
    ManagerLog log(dir.path());
    CallRowWriter::Options options;
    options.pageCacheKib = 64;
    CallRowWriter writer(log, options);
    constexpr int kRecordings = 200, kRowsEach = 50;
    for (int i = 0; i < kRecordings; ++i) {
        std::vector<qv::CallRow> rows;
        for (int r = 0; r < kRowsEach; ++r) rows.push_back(Row("Line " + std::to_string(r), Time(i)));
        ASSERT_EQ(writer.Insert(dir.path(), rows).value_or(-1), kRowsEach);
    }
    // Rows whose key is looked up first, as for a recovered recording.
    EXPECT_EQ(writer.Insert(dir.path(), {Row("Line 0", Time(0)), Row("New", Time(0))}, true).value_or(-1), 1);
    const auto file = qv::RecordsDbPath(dir.path());
    std::error_code ec;
    ASSERT_GT(std::filesystem::file_size(file, ec) + std::filesystem::file_size(file.string() + "-wal", ec),
              8u * 64 * 1024);
    EXPECT_GT(writer.pageCacheBytes(), 0);
    EXPECT_LE(writer.pageCacheBytes(), 80 * 1024);
    auto table = qv::CallsTable::Open(file, qv::CallsTable::OpenMode::ReadOnly);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Count().value_or(-1), kRecordings * kRowsEach + 1);
}

TEST(CallRowWriter, GivesUpWithAnErrorWhenTheFolderIsMissing) {
    qv::test::TempFolder dir;
    ManagerLog log(dir.path());
    CallRowWriter::Options options;
    options.attempts = 3;
    options.firstPause = std::chrono::milliseconds(1);
    CallRowWriter writer(log, options);
    auto inserted = writer.Insert(dir.path() / "gone", {Row("A", "09:15:00")});
    ASSERT_FALSE(inserted);
    EXPECT_NE(inserted.error().message.find("missing"), std::string::npos);
    EXPECT_NE(qv::test::ReadFileBytes(log.path()).find("попытка 3 из 3"), std::string::npos);
    EXPECT_FALSE(writer.Insert("", {Row("A", "09:15:00")}));

    writer.Stop();
    EXPECT_FALSE(writer.Insert(dir.path(), {Row("A", "09:15:00")}));
}

}  // namespace
}  // namespace qvmanager
