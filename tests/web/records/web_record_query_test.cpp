// RunWebRecordQuery on a real ServerState: the database source on a real
// Records.db, the folder scan on a real VoiceData tree, the checks of the
// inputs first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/calls_table.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "server/web/records/web_record_query.h"
#include "tests/server/server_fixture.h"

namespace qvhttp {
namespace {

namespace fs = std::filesystem;

qv::CallRow Row(std::string date, std::string time, std::string co, std::string ext, int iext,
                std::string length = "00:00:10", std::string number = "555", std::string caller = "777") {
    qv::CallRow r;
    r.date = std::move(date), r.time = std::move(time), r.co = std::move(co), r.ext = std::move(ext);
    r.iext = iext, r.length = std::move(length), r.number = std::move(number), r.callerId = std::move(caller);
    return r;
}

WebQueryTexts Day(std::string lines = "", std::string ext = "", std::string number = "") {
    return {"05.03.2024", "00:00:00", "05.03.2024", "23:59:59", std::move(lines), std::move(ext), std::move(number)};
}

// "CO time length EXT" of each row.
std::vector<std::string> Brief(const WebQueryResult& result) {
    std::vector<std::string> out;
    for (const RecData& r : result) out.push_back(r.co + " " + r.time + " " + r.length + " " + r.ext);
    return out;
}

using Lines = std::vector<std::string>;

class WebQueryTest : public test::ServerStateTest {
protected:
    void SetUp() override {
        auto& s = State().settings;
        s.users = {{"Administrator", "", "", "", 1}, {"oper", "", "202,204", "", 1}, {"one", "", "204", "", 1},
                   {"sleeper", "", "", "", 0}, {"open", "", "", "", 1}};
        s.databaseFolder = (folder_ / "db").string();
        s.storageRoot = (folder_ / "store").string();
        fs::create_directories(folder_ / "db");
        fs::create_directories(folder_ / "store" / "VoiceData");
    }
    void UseDatabase(const std::vector<qv::CallRow>& rows) {
        State().settings.databaseInUse = 1;
        auto table = qv::CallsTable::Open(qv::RecordsDbPath(folder_ / "db"), qv::CallsTable::OpenMode::Create);
        ASSERT_TRUE(table) << table.error().message;
        ASSERT_TRUE(table->InsertAll(rows));
    }
    WebQueryResult Query(const WebQueryTexts& texts, const std::string& user = "Administrator") {
        WebQueryResult result{RecData{"stale", "", "", "", "", "", ""}};
        RunWebRecordQuery(State(), user, texts, result);
        return result;
    }

    // A stored recording: `headerRate` at byte 28, `audio` bytes, then `trailer`.
    fs::path Store(const std::string& day, const std::string& name, const std::string& trailer,
                   std::uint32_t headerRate = 16000, std::size_t audio = 16000) {
        const fs::path dir = folder_ / "store" / "VoiceData" / day;
        fs::create_directories(dir);
        auto header = qv::AlawWavHeader(static_cast<std::uint32_t>(audio));
        for (int i = 0; i < 4; ++i) header[28 + i] = static_cast<std::uint8_t>(headerRate >> (8 * i));
        std::ofstream f(dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(header.data()), header.size());
        f << std::string(audio, '\xD5') << trailer;
        return dir / name;
    }
};

TEST(WebQueryPlanTest, DatesAndTimesAreRealAndListsAreBounded) {
    struct Case {
        WebQueryTexts texts;
        bool good;
    };
    const Case cases[] = {
        {{"29.02.2024", "00:00:00", "31.12.2024", "23:59:59", "", "", ""}, true},
        {{"31.02.2024", "00:00:00", "31.12.2024", "23:59:59", "", "", ""}, false},
        {{"29.02.2023", "00:00:00", "01.03.2023", "23:59:59", "", "", ""}, false},
        {{"1.2.2024", "00:00:00", "01.02.2024", "23:59:59", "", "", ""}, false},
        {{"01.02.2024", "00:00:00", "01.13.2024", "23:59:59", "", "", ""}, false},
        {{"01.02.2024", "25:00:00", "01.02.2024", "23:59:59", "", "", ""}, false},
        {{"01.02.2024", "00:00:00", "01.02.2024", "23:60:00", "", "", ""}, false},
        {{"01.02.2024", "0:00:00", "01.02.2024", "23:59:59", "", "", ""}, false},
        {{"01.02.2024 ", "00:00:00", "01.02.2024", "23:59:59", "", "", ""}, false},
        {{"", "", "", "", "", "", ""}, false},
        {{"01.02.2024", "00:00:00", "01.02.2024", "23:59:59", "0-99999999", "", ""}, false},
        {{"01.02.2024", "00:00:00", "01.02.2024", "23:59:59", "", "1-10001", ""}, false},
        {{"01.02.2024", "00:00:00", "01.02.2024", "23:59:59", "", "", "1-5000 7001-12001"}, false},
        {{"01.02.2024", "00:00:00", "01.02.2024", "23:59:59", "1-10000", "1-10000", "1-10000"}, true},
        {{"01.02.2024", "00:00:00", "01.02.2024", "23:59:59", "9-1", "", ""}, false},  // would lift the filter
        {{"01.02.2024", "00:00:00", "01.02.2024", "23:59:59", "a-b 7", "", ""}, true},
        {{"01.02.2024", "00:00:00", "01.02.2024", "23:59:59", "'; DROP TABLE calls; --", "1\"2", "x\\y"}, true},
    };
    for (const Case& c : cases) {
        auto plan = PlanWebQuery(c.texts);
        EXPECT_EQ(plan.has_value(), c.good) << c.texts.date1 << " " << c.texts.time1 << " " << c.texts.time2 << " "
                                            << c.texts.lines << c.texts.ext << c.texts.number;
        if (!plan) {
            EXPECT_FALSE(plan.error().message.empty());
        }
    }
    auto plan = PlanWebQuery({"05.03.2024", "10:00:00", "06.03.2024", "11:00:00", "101-103", "", ""});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->fromDate, "20240305");
    EXPECT_EQ(plan->toDate, "20240306");
    EXPECT_EQ(plan->lines, (Lines{"101", "102", "103"}));
    EXPECT_FALSE(plan->Period().numbers);
}

TEST_F(WebQueryTest, DatabasePeriodLinesAndNumbersFilterInTimeOrder) {
    UseDatabase({Row("20240305", "12:00:00", "102", "", 0), Row("20240305", "08:59:59", "101", "", 0),
                 Row("20240305", "09:00:00", "103", "", 0, "00:00:10", "1\"2"),
                 Row("20240305", "17:00:00", "104", "", 0, "00:00:10", "9", "x\\y"),
                 Row("20240305", "17:00:01", "101 1", "", 0), Row("20240306", "00:00:00", "101", "", 0)});
    struct Case {
        WebQueryTexts texts;
        Lines rows;
    };
    const Case cases[] = {
        {Day(), {"101 08:59:59 00:00:10 ", "103 09:00:00 00:00:10 ", "102 12:00:00 00:00:10 ",
                 "104 17:00:00 00:00:10 ", "101 1 17:00:01 00:00:10 "}},
        {{"05.03.2024", "09:00:00", "05.03.2024", "17:00:00", "", "", ""},
         {"103 09:00:00 00:00:10 ", "102 12:00:00 00:00:10 ", "104 17:00:00 00:00:10 "}},
        {{"06.03.2024", "00:00:00", "05.03.2024", "23:59:59", "", "", ""}, {}},
        {{"05.03.2024", "17:00:01", "06.03.2024", "00:00:00", "", "", ""},
         {"101 1 17:00:01 00:00:10 ", "101 06.03 00:00:00 00:00:10 "}},
        {Day("101-103"), {"101 08:59:59 00:00:10 ", "103 09:00:00 00:00:10 ", "102 12:00:00 00:00:10 "}},
        {Day("101 1"), {"101 08:59:59 00:00:10 "}},  // a line name with a blank is never selected
        {Day("", "", "1\"2"), {"103 09:00:00 00:00:10 "}},
        {Day("", "", "x\\y"), {"104 17:00:00 00:00:10 "}},
        {Day("'; DROP TABLE calls; --"), {}},
        {Day("101' OR '1'='1"), {}},
        {Day("", "", "555"), {"101 08:59:59 00:00:10 ", "102 12:00:00 00:00:10 ", "101 1 17:00:01 00:00:10 "}},
        {Day("", "", "777"), {"101 08:59:59 00:00:10 ", "103 09:00:00 00:00:10 ", "102 12:00:00 00:00:10 ",
                              "101 1 17:00:01 00:00:10 "}},
        {Day("0-99999999"), {}},
    };
    for (const Case& c : cases) {
        Lines expected = c.rows;
        for (std::string& e : expected)
            if (auto at = e.find(" 06.03 "); at != std::string::npos) e.replace(at, 7, " ");
        EXPECT_EQ(Brief(Query(c.texts)), expected) << c.texts.date1 << " " << c.texts.time1 << " [" << c.texts.lines
                                                   << "] [" << c.texts.number << "]";
    }
    auto table = qv::CallsTable::Open(qv::RecordsDbPath(folder_ / "db"), qv::CallsTable::OpenMode::ReadOnly);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Count().value_or(0), 6);
    EXPECT_NE(Log().find("0-99999999"), std::string::npos) << Log();
}

TEST_F(WebQueryTest, ExtraRowsJoinThePrecedingMainRowOfTheirLine) {
    UseDatabase({Row("20240305", "10:00:00", "L1", "204", 0, "00:01:00"),
                 Row("20240305", "10:00:01", "L2", "300", 0, "00:00:05"),
                 Row("20240305", "10:00:01", "L1", "202", 2, "00:00:30"),
                 Row("20240305", "10:00:02", "L1", "203", 2, "00:00:45"),
                 Row("20240305", "10:00:03", "L1", "205", 1, "00:00:07"),
                 Row("20240305", "11:00:00", "L3", "206", 2, "00:00:09"),  // no main row before it
                 Row("20240305", "12:00:00", "L1", "207", 0, "00:00:11"),
                 Row("20240305", "12:00:01", "L2", "", 0, "00:00:12"),
                 Row("20240305", "12:00:02", "L2", "", 2, "00:00:01"),
                 Row("20240305", "13:00:00", "L1", "209", 3, "00:00:01")});
    struct Case {
        std::string user, ext;
        Lines rows;
    };
    const Case cases[] = {
        {"Administrator", "",
         {"L1 10:00:00 00:02:15 204,202,203", "L2 10:00:01 00:00:05 300", "L1 10:00:03 00:00:07 205",
          "L1 12:00:00 00:00:11 207", "L2 12:00:01 00:00:13 ,"}},
        {"Administrator", "202", {"L1 10:00:00 00:02:15 204,202,203"}},
        {"Administrator", "205", {"L1 10:00:03 00:00:07 205"}},
        {"Administrator", "206", {}},
        {"oper", "", {}},  // 203 is not allowed to oper, nor 205, 207, 300, nor an empty EXT
        {"one", "", {}},
        {"open", "", {"L1 10:00:00 00:02:15 204,202,203", "L2 10:00:01 00:00:05 300", "L1 10:00:03 00:00:07 205",
                      "L1 12:00:00 00:00:11 207", "L2 12:00:01 00:00:13 ,"}},
        {"sleeper", "", {}},
        {"nobody", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Brief(Query(Day("", c.ext), c.user)), c.rows) << c.user << " " << c.ext;

    const WebQueryResult merged = Query(Day("L1"));
    ASSERT_FALSE(merged.empty());
    EXPECT_EQ(merged[0], (RecData{"L1", "05.03.2024", "10:00:00", "00:02:15", "204,202,203", "555", "777"}));
}

TEST_F(WebQueryTest, RestrictedUsersNeedEveryNumberOfAFoldedRow) {
    UseDatabase({Row("20240305", "10:00:00", "L1", "204", 0), Row("20240305", "10:00:01", "L1", "202", 2),
                 Row("20240305", "11:00:00", "L2", "204", 0), Row("20240305", "12:00:00", "L3", "202", 1),
                 Row("20240305", "12:30:00", "L4", "", 0), Row("20240305", "13:00:00", "L5", "2040", 0)});
    EXPECT_EQ(Brief(Query(Day(), "oper")), (Lines{"L1 10:00:00 00:00:20 204,202", "L2 11:00:00 00:00:10 204",
                                                  "L3 12:00:00 00:00:10 202"}));
    EXPECT_EQ(Brief(Query(Day(), "one")), (Lines{"L2 11:00:00 00:00:10 204"}));
    EXPECT_EQ(Brief(Query(Day("", "202"), "oper")), (Lines{"L1 10:00:00 00:00:20 204,202", "L3 12:00:00 00:00:10 202"}));
    EXPECT_EQ(Brief(Query(Day()))[3], "L4 12:30:00 00:00:10 ");  // an empty EXT: the first user only
}

TEST_F(WebQueryTest, AMissingDatabaseGivesAnEmptyResultAndALogLine) {
    State().settings.databaseInUse = 1;
    EXPECT_TRUE(Query(Day()).empty());
    EXPECT_NE(Log().find("Records.db"), std::string::npos) << Log();
}

TEST_F(WebQueryTest, BadInputsEmptyTheResultBeforeAnythingIsRead) {
    UseDatabase({Row("20240305", "10:00:00", "L1", "204", 0)});
    for (const WebQueryTexts& texts :
         {WebQueryTexts{"31.02.2024", "00:00:00", "05.03.2024", "23:59:59", "", "", ""},
          WebQueryTexts{"1.2.2024", "00:00:00", "05.03.2024", "23:59:59", "", "", ""},
          WebQueryTexts{"05.03.2024", "25:00:00", "05.03.2024", "23:59:59", "", "", ""},
          WebQueryTexts{"05.03.2024", "00:00:00", "05.03.2024", "23:59:59", "", "0-99999999", ""},
          WebQueryTexts{"05.03.2024\n01.01.2000 00:00:00 forged", "00:00:00", "05.03.2024", "23:59:59", "", "", ""}})
        EXPECT_TRUE(Query(texts).empty()) << texts.date1 << " " << texts.time1 << " " << texts.ext;
    EXPECT_EQ(Query(Day()).size(), 1u);
    for (const char* said : {"31.02.2024", "1.2.2024", "25:00:00", "0-99999999"})
        EXPECT_NE(Log().find(said), std::string::npos) << said << "\n" << Log();
    EXPECT_EQ(Log().find("\n01.01.2000"), std::string::npos) << Log();  // no line of the caller's making
    EXPECT_NE(Log().find("05.03.2024?01.01.2000"), std::string::npos) << Log();
}

std::string TrailerWith(const std::string& number, const std::string& exts, const std::string& caller,
                        char selector = '\0', char mark = 'I') {
    std::string t = qv::StoredTrailerBytes(number, exts, caller);
    t[39] = selector;
    t[0] = mark;
    return t;
}

TEST_F(WebQueryTest, FolderScanReadsNamesHeadersAndTrailers) {
    Store("20160219", "L7123015.wav", TrailerWith("555", "201", "777"), 16000, 16002);  // 16246 bytes
    Store("20160219", "L7123016.wav", TrailerWith("555", "201", "777", '\0', 'N'), 0, 3000);
    Store("20160219", "L8000001.wav", TrailerWith("555", "201,202", "777", '\x02'));
    Store("20160219", "L8000002.wav", TrailerWith("555", "201,202", "777", '\x03'));
    Store("20160219", "L8000003.wav", TrailerWith("555", "201,202", "777"));
    Store("20160219", "L9000004.wav", std::string(200, 'x'));  // no trailer
    Store("20160219", "Lx00a004.wav", TrailerWith("555", "201", "777"));  // no time digits
    Store("2016021x", "L1000000.wav", TrailerWith("555", "201", "777"));  // no day folder
    Store("20160230", "L1000000.wav", TrailerWith("555", "201", "777"));  // no real date
    Store("20160220", "A1000000.wav", TrailerWith("555", "203", "777"));
    {
        // The older 28-character layout ('I' at 32): its internal numbers in the first field.
        auto field = [](std::string text, std::size_t width) { return text.append(width - text.size(), ' '); };
        Store("20160220", "B2000000.wav",
              "INUM" + field("556", 28) + "ICMT" + field("204", 28) + "ICID" + field("778", 28) + "IEXT" +
                  field("a comment", 100));
    }
    {
        auto noFmt = Store("20160220", "A1000001.wav", TrailerWith("555", "203", "777"));
        std::fstream f(noFmt, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(12);
        f.put('x');
    }
    const fs::path day = folder_ / "store" / "VoiceData" / "20160220";
    std::ofstream(day / "short.wav") << "RIFF";
    std::ofstream(day / "C3000000.wav") << std::string(150, 'f');           // cut before a trailer
    fs::create_directories(day / "D4000000.wav");                            // a folder of that name
    const WebQueryTexts period{"19.02.2016", "00:00:00", "20.02.2016", "23:59:59", "", "", ""};

    const WebQueryResult all = Query(period);
    EXPECT_EQ(Brief(all), (Lines{"L7 12:30:15 00:00:01 201" + std::string(90, ' '),
                                 "L7 12:30:16 00:00:03 201" + std::string(90, ' '),
                                 "L8 00:00:01 00:00:01 201,202" + std::string(86, ' '),
                                 "L8 00:00:03 00:00:01 201,202" + std::string(86, ' '),
                                 "A1 00:00:00 00:00:01 203" + std::string(90, ' '),
                                 "B2 00:00:00 00:00:01 204" + std::string(25, ' ')}));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].date, "19.02.2016");
    EXPECT_EQ(all[0].number, "555" + std::string(32, ' '));
    EXPECT_EQ(all[0].callerId, "777" + std::string(25, ' '));

    struct Case {
        std::string user, lines, ext, number;
        Lines times;
    };
    const Case cases[] = {
        {"Administrator", "", "202", "", {"00:00:01", "00:00:03"}},  // S = 2 tries 202; S = 0 tries all
        {"Administrator", "", "201", "", {"12:30:15", "12:30:16", "00:00:03"}},
        {"oper", "", "", "", {"00:00:01", "00:00:03", "00:00:00"}},
        {"one", "", "", "", {"00:00:00"}},
        {"Administrator", "", "", "556", {"00:00:00"}},
        {"Administrator", "L8", "", "", {"00:00:01", "00:00:03"}},
        {"Administrator", "", "", "555", {"12:30:15", "12:30:16", "00:00:01", "00:00:03", "00:00:00"}},
        {"Administrator", "", "", "777", {"12:30:15", "12:30:16", "00:00:01", "00:00:03", "00:00:00"}},
        {"Administrator", "", "", "55", {}},
        {"nobody", "", "", "", {}},
    };
    for (const Case& c : cases) {
        Lines times;
        for (const RecData& r : Query({period.date1, period.time1, period.date2, period.time2, c.lines, c.ext, c.number},
                                      c.user))
            times.push_back(r.time);
        EXPECT_EQ(times, c.times) << c.user << " [" << c.lines << "] [" << c.ext << "] [" << c.number << "]";
    }
    EXPECT_EQ(Query({"19.02.2016", "12:30:16", "19.02.2016", "12:30:16", "", "", ""}).size(), 1u);
}

TEST_F(WebQueryTest, FolderScanWithoutVoiceDataIsEmpty) {
    fs::remove_all(folder_ / "store");
    EXPECT_TRUE(Query(Day()).empty());
    State().settings.storageRoot.clear();
    EXPECT_TRUE(Query(Day()).empty());
}

}  // namespace
}  // namespace qvhttp
