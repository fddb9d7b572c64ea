#include "manager/database/server_rows.h"

#include <gtest/gtest.h>

#include "tests/manager/database/test_server.h"

namespace qvmanager {
namespace {

using test::TestServer;

qv::CallRow Row(const std::string& line) {
    qv::CallRow row;
    row.co = line;
    row.date = "20240317";
    row.time = "09:15:00";
    row.length = "00:01:15";
    row.ext = "201";
    row.number = "incoming";
    row.callerId = "5123";
    return row;
}

std::string PostgresConnection(const qv::SqlServerSettings&) { return test::TestOdbcConnectionString(); }

TEST(ServerRowValues, PathDurationAndPositions) {
    qv::CallRow row = Row("Sales 1");
    EXPECT_EQ(ServerRowPath(row), "20240317\\Sales 1091500.wav");
    row.co = "a/b:c";  // the file name replaces these; the path keeps them
    EXPECT_EQ(ServerRowPath(row), "20240317\\a/b:c091500.wav");

    struct Case {
        const char* length;
        std::int64_t seconds;
    } cases[] = {{"00:01:15", 75}, {"01:02:05", 3725}, {"100:00:00", 360000}, {"", 0}, {"00:00:00", 0}};
    for (const Case& c : cases) EXPECT_EQ(LengthSeconds(c.length), c.seconds) << c.length;

    const auto params = ServerRowParameters(Row("Sales 1"));
    ASSERT_EQ(params.size(), 20u);
    const auto& start = std::get<odbc::DateTime>(params[0]);
    EXPECT_EQ(std::tie(start.year, start.month, start.day, start.hour, start.minute, start.second),
              std::make_tuple(2024, 3, 17, 9, 15, 0));
    const std::int32_t ints[] = {75, 0, 1, -1, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, -1, 1, 0, 0};
    for (std::size_t i = 0; i < 18; ++i) {
        if (ints[i] >= 0) {
            EXPECT_EQ(std::get<std::int32_t>(params[i + 1]), ints[i]) << "value " << i + 2;
        }
    }
    EXPECT_EQ(std::get<std::string>(params[4]), "20240317\\Sales 1091500.wav");
    EXPECT_EQ(std::get<std::string>(params[9]), " ");
    EXPECT_EQ(std::get<std::string>(params[10]), "201");
    EXPECT_EQ(std::get<std::string>(params[11]), "Sales 1");
    EXPECT_EQ(std::get<std::string>(params[14]), "incoming");
    EXPECT_EQ(std::get<std::string>(params[15]), "5123");
    EXPECT_EQ(std::get<std::string>(params[19]), "Sales 1");  // the channel condition
}

TEST(ServerRowValues, ConnectionStringBracesOnlyValuesThatNeedIt) {
    qv::SqlServerSettings sql{"db1;DATABASE=other", false, "sa;Trusted_Connection=Yes", "p}w;d{x"};
    EXPECT_EQ(SqlServerConnectionString(sql),
              "DRIVER=FreeTDS;SERVER={db1;DATABASE=other};UID={sa;Trusted_Connection=Yes};PWD={p}}w;d{x};");
    sql.windowsAuthorization = true;
    EXPECT_EQ(SqlServerConnectionString(sql), "DRIVER=FreeTDS;SERVER={db1;DATABASE=other};Trusted_Connection=Yes;");
    EXPECT_EQ(SqlServerConnectionString({"127.0.0.1", false, "quorvox", "Pa55-w0rd!"}),
              "DRIVER=FreeTDS;SERVER=127.0.0.1;UID=quorvox;PWD=Pa55-w0rd!;");
    struct Case {
        const char* value;
        const char* attribute;
    };
    for (const Case& c : {Case{"127.0.0.1", "127.0.0.1"}, Case{"SQL\\INST", "SQL\\INST"}, Case{"", ""},
                          Case{"a=b", "{a=b}"}, Case{"a;b", "{a;b}"}, Case{"{x", "{{x}"}, Case{"}}", "{}}}}}"},
                          Case{" lead", "{ lead}"}, Case{"trail ", "{trail }"}, Case{"in side", "in side"}})
        EXPECT_EQ(odbc::QuoteAttribute(c.value), c.attribute) << c.value;
}

TEST(ServerRowValues, DriverDiagnosticsBecomeOneLine) {
    EXPECT_EQ(odbc::OneLine("could not connect\r\n\tIs the server running?\n"),
              "could not connect   Is the server running?");
}

TEST(ServerRows, OneRowPerChannelOfTheLineName) {
    TestServer server;
    QV_REQUIRE_TEST_SERVER(server);
    const std::string one = test::Unique("one"), two = test::Unique("two"), none = test::Unique("none");
    server.AddChannel(7, one);
    server.AddChannel(11, two);
    server.AddChannel(12, two);
    server.Track(none);

    ServerRowWriter writer(PostgresConnection);
    const qv::SqlServerSettings sql{"ignored", false, "u", "p"};
    EXPECT_EQ(writer.Insert(sql, Row(one)).value_or(-1), 1);
    EXPECT_EQ(writer.Insert(sql, Row(two)).value_or(-1), 2);
    EXPECT_EQ(writer.Insert(sql, Row(none)).value_or(-1), 0);

    const auto rows = server.RecordsOf(one);
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string> golden = {"7",   "2024-03-17 09:15:00", "75", "0",      "1",
                                             "20240317\\" + one + "091500.wav",  "0",  "0",      "0",
                                             "0",   " ",                   "201", one,     "0",
                                             "0",   "incoming",            "5123", "1",     "0", "0"};
    EXPECT_EQ(rows[0], golden);

    const auto shared = server.RecordsOf(two);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0][0], "11");
    EXPECT_EQ(shared[1][0], "12");
    EXPECT_TRUE(server.RecordsOf(none).empty());
}

TEST(ServerRows, LineNamesReachTheServerUnchanged) {
    TestServer server;
    QV_REQUIRE_TEST_SERVER(server);
    for (const std::string& name : {test::Unique("O'Br"), test::Unique("Касса \"1\"")}) {
        server.AddChannel(3, name);
        ServerRowWriter writer(PostgresConnection);
        ASSERT_EQ(writer.Insert({"x", false, "", ""}, Row(name)).value_or(-1), 1) << name;
        const auto rows = server.RecordsOf(name);
        ASSERT_EQ(rows.size(), 1u) << name;
        EXPECT_EQ(rows[0][12], name);
        EXPECT_EQ(rows[0][5], "20240317\\" + name + "091500.wav");
    }
}

TEST(ServerRows, AnUnreachableServerIsAnErrorWithoutThePassword) {
    // Nothing listens on port 1.
    ServerRowWriter writer(
        [](const qv::SqlServerSettings& sql) {
            return "DRIVER={PostgreSQL Unicode};SERVER={127.0.0.1};PORT={1};DATABASE={norvanta};UID=" +
                   odbc::QuoteAttribute(sql.user) + ";PWD=" + odbc::QuoteAttribute(sql.password) + ";";
        },
        std::chrono::seconds(2));
    auto inserted = writer.Insert({"127.0.0.1", false, "quorvox", "Secret-Pa55"}, Row("Sales 1"));
    ASSERT_FALSE(inserted);
    EXPECT_NE(inserted.error().message.find("connection failed"), std::string::npos) << inserted.error().message;
    EXPECT_EQ(inserted.error().message.find("Secret-Pa55"), std::string::npos);
}

}  // namespace
}  // namespace qvmanager
