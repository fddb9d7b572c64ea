// The spool of outside-server rows: kept in order in its file, sent again
// each once, surviving a restart, and retried by its own thread.
#include "manager/database/server_spool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {
namespace {

using namespace std::chrono_literals;

qv::CallRow Row(const std::string& co, const std::string& time, const std::string& number = "4951234567") {
    qv::CallRow row;
    row.co = co, row.date = "20240305", row.time = time, row.length = "00:00:03", row.ext = "201", row.iext = 2;
    row.number = number;
    row.callerId = "8\t1\\2\n";
    return row;
}

// A server that is down until told otherwise, and remembers what it took.
struct FakeServer {
    std::mutex mutex;
    bool up = false;
    std::string refuse;  // CO of a row it refuses
    std::vector<std::string> taken;
    ServerInsertResult operator()(const qv::SqlServerSettings&, const qv::CallRow& row) {
        std::lock_guard lock(mutex);
        if (!up) return {ServerInsert::Unreachable, 0, "connection failed"};
        if (row.co == refuse) return {ServerInsert::Refused, 0, "value refused"};
        taken.push_back(row.co + " " + row.time);
        return {ServerInsert::Written, 1, {}};
    }
    std::vector<std::string> Taken() {
        std::lock_guard lock(mutex);
        return taken;
    }
};

TEST(ServerSpool, LinesKeepEveryFieldAndBrokenOnesAreRefused) {
    const qv::CallRow row = Row("Продажи\\1", "09:15:00");
    const std::string line = SpoolLine(row);
    ASSERT_EQ(line.back(), '\n');
    auto back = ParseSpoolLine(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->co, row.co);
    EXPECT_EQ(back->callerId, row.callerId);
    EXPECT_EQ(back->iext, 2);
    EXPECT_EQ(*back, row);
    EXPECT_FALSE(ParseSpoolLine("a\tb"));
    EXPECT_FALSE(ParseSpoolLine("a\tb\tc\td\te\tx\tg\th"));
    EXPECT_FALSE(ParseSpoolLine("a\\q\tb\tc\td\te\t0\tg\th"));
}

TEST(ServerSpool, RowsGoInOrderEachOnceAndSurviveARestart) {
    qv::test::TempFolder folder("qvspool");
    ManagerLog log(folder.path());
    const auto file = folder.path() / std::string(kServerSpoolFileName);
    FakeServer server;
    auto send = [&](const qv::SqlServerSettings& sql, const qv::CallRow& row) { return server(sql, row); };
    {
        ServerRowSpool spool(file, log);
        EXPECT_FALSE(spool.Pending());
        spool.Add(Row("A", "09:00:00"));
        spool.Add(Row("B", "09:00:01"));
        EXPECT_EQ(spool.Retry({}, send), 0u);  // still down
        EXPECT_EQ(spool.size(), 2u);
    }
    // A crash in the middle of an addition leaves half a line at the end.
    qv::test::WriteFileBytes(file, qv::test::ReadFileBytes(file) + SpoolLine(Row("C", "09:00:02")) + "D\t2024");
    ServerRowSpool spool(file, log);
    EXPECT_EQ(spool.size(), 3u);
    EXPECT_NE(qv::test::ReadFileBytes(log.path()).find("испорченных строк пропущено"), std::string::npos);
    server.up = true;
    server.refuse = "B";
    EXPECT_EQ(spool.Retry({}, send), 3u);
    EXPECT_EQ(server.Taken(), (std::vector<std::string>{"A 09:00:00", "C 09:00:02"}));
    EXPECT_NE(qv::test::ReadFileBytes(log.path()).find("(B 20240305 09:00:01) из очереди не записана: value refused"),
              std::string::npos);
    EXPECT_EQ(qv::test::ReadFileBytes(file), "");
    EXPECT_EQ(spool.Retry({}, send), 0u);
    EXPECT_EQ(server.Taken().size(), 2u);
}

TEST(ServerSpool, TheRetryThreadSendsOnceTheServerIsBack) {
    qv::test::TempFolder folder("qvspool");
    ManagerLog log(folder.path());
    FakeServer server;
    SettingsStore store;
    Settings settings;
    settings.dataLoaded = true;
    settings.sql.serverName = "127.0.0.1";
    store.Publish(std::make_shared<const Settings>(settings));
    ServerRowSpool spool(folder.path() / std::string(kServerSpoolFileName), log);
    spool.Add(Row("A", "09:00:00"));
    spool.StartRetrying([&] { return store.Get(); },
                        [&](const qv::SqlServerSettings& sql, const qv::CallRow& row) { return server(sql, row); }, 20ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(spool.size(), 1u);
    {
        std::lock_guard lock(server.mutex);
        server.up = true;
    }
    ASSERT_TRUE(qv::test::WaitUntil([&] { return !spool.Pending(); }, 10s));
    spool.StopRetrying();
    EXPECT_EQ(server.Taken(), std::vector<std::string>{"A 09:00:00"});
}

}  // namespace
}  // namespace qvmanager
