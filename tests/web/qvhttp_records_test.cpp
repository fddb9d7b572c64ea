// The record query, the records pages and the recordings of the installed
// qvhttp over loopback: a day of 120 rows in Records.db, the five-parameter
// query and its pages byte for byte, and recordings sent as MP3 with their
// length and byte ranges, the copy deleted after its reply, only for rows of
// the session's result.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/calls_table.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "server/web/records/mp3_transcoding.h"
#include "server/web/records/records_page.h"
#include "server/web/records/recording_route.h"
#include "tests/web/records/result_rows.h"
#include "tests/web/web_fixture.h"

namespace qv::test {
namespace {

constexpr const char* kHost = "127.0.0.1:5519";

std::string Golden(const std::string& name) { return ReadFileBytes(SourcePath("tests/web/records/golden/" + name)); }

// A form value as a browser sends it: Windows-1251 bytes, each as %XX.
std::string FormValue(const std::string& utf8) {
    std::string out;
    for (unsigned char c : Utf8ToCp1251(utf8)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
    }
    return out;
}

std::string QueryTarget(const std::string& from, const std::string& to, const std::string& lines = "",
                        const std::string& ext = "", const std::string& number = "") {
    auto stamp = [](const std::string& s) { return FormValue(s); };
    return "/opened?date1=" + stamp(from) + "&date2=" + stamp(to) + "&lines=" + FormValue(lines) + "&ext=" +
           FormValue(ext) + "&number=" + FormValue(number);
}

class WebRecordsTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        const fs::path store = root_.root() / "store";
        const fs::path db = root_.root() / "db";
        fs::create_directories(store / "VoiceData");
        fs::create_directories(db);
        qvtest::WriteSettings(root_.DataFolder(), [&](SettingsData& s) {
            for (const char* name : {"Оператор", "oper <b>", "Administrator"}) s.users.push_back({name, "o pw", "", "", 1, 0, 0, 0});
            s.storageRoot = store.string();
            s.databaseInUse = 1;
            s.databaseFolder = db.string();
        });
        auto table = CallsTable::Open(RecordsDbPath(db), CallsTable::OpenMode::Create);
        ASSERT_TRUE(table) << table.error().message;
        std::vector<CallRow> rows;
        for (const qvhttp::RecData& r : qvhttp::test::ResultRows(120)) {
            const std::string date = r.date.substr(6, 4) + r.date.substr(3, 2) + r.date.substr(0, 2);
            rows.push_back({r.co, date, r.time, r.length, r.ext, 0, r.number, r.callerId});
        }
        ASSERT_TRUE(table->InsertAll(rows));
        store_ = store;
    }

    // A stored two-channel A-law recording of `seconds` for result row `row`.
    fs::path StoreRecording(const qvhttp::RecData& row, std::uint32_t seconds) {
        const auto recording = qvhttp::RecordingOf(row);
        EXPECT_TRUE(recording);
        const fs::path path = qvhttp::RecordingSourcePath(store_, *recording);
        fs::create_directories(path.parent_path());
        const std::uint32_t size = seconds * 16000;
        const auto header = AlawWavHeader(size);
        WriteFileBytes(path, std::string(header.begin(), header.end()) + std::string(size, '\xD5') +
                                 StoredTrailerBytes(row.number, row.ext, row.callerId));
        return path;
    }

    std::vector<fs::path> Mp3Files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(root_.DataFolder() / "res"))
            if (entry.path().extension() == ".mp3") found.push_back(entry.path());
        return found;
    }

    HttpReply Recording(const std::string& document, const std::string& key, const std::string& range = "") {
        HttpRequest r;
        r.target = document;
        r.cookie = key;
        r.host = kHost;
        if (!range.empty()) r.extraHeaders = "Range: " + range + "\r\n";
        return Send(web_, r);
    }

    fs::path store_;
};

TEST_F(WebRecordsTest, TheQueryAndItsPagesByteForByte) {
    StartServer();
    // 50 rows of the day's first 50 minutes: the first page, no others.
    const std::string op = Login(FormValue("Оператор"), "o+pw");
    const HttpReply fifty = Get(QueryTarget("05.03.2024 00:00:00", "05.03.2024 09:49:59"), op, "127.0.0.1", kHost);
    EXPECT_EQ(fifty.status, 200);
    EXPECT_EQ(fifty.Header("content-type"), "text/html");
    EXPECT_EQ(fifty.body, Golden("records_50.txt"));
    EXPECT_EQ(Get("/records/1", op, "127.0.0.1", kHost).body, Golden("records_50.txt"));
    // The form shows the query the session stored.
    EXPECT_NE(PageText(Get("/new", op).body).find("05.03.2024 09:49:59"), std::string::npos);

    // The whole day: 120 rows, page 3 holds the last 20.
    const std::string oper = Login(FormValue("oper <b>"), "o+pw");
    const HttpReply day = Get(QueryTarget("05.03.2024 00:00:00", "05.03.2024 23:59:59"), oper, "127.0.0.1", kHost);
    EXPECT_EQ(day.body, qvhttp::BuildRecordsPage(kHost, 1, qvhttp::kRecordsPerPage, "oper <b>", qvhttp::test::ResultRows(120)));
    EXPECT_EQ(Get("/records/3", oper, "127.0.0.1", kHost).body, Golden("records_120_page3.txt"));
    // "/opened" runs the stored query again.
    EXPECT_EQ(Get("/opened", oper, "127.0.0.1", kHost).body, day.body);

    // A day without recordings, a line list, numbers, bad dates.
    const std::string admin = Login("Administrator", "o+pw");
    EXPECT_EQ(Get(QueryTarget("06.03.2024 00:00:00", "06.03.2024 23:59:59"), admin, "127.0.0.1", kHost).body,
              Golden("records_0.txt"));
    struct Case {
        std::string target;
        int rows;
    };
    const Case cases[] = {
        {QueryTarget("05.03.2024 00:00:00", "05.03.2024 23:59:59", "a/b&c"), 12},
        {QueryTarget("05.03.2024 00:00:00", "05.03.2024 23:59:59", "", "", "84951007"), 1},
        {QueryTarget("05.03.2024 00:00:00", "05.03.2024 23:59:59", "", "", "' OR 1=1 --"), 0},
        {QueryTarget("31.02.2024 00:00:00", "05.03.2024 23:59:59"), 0},
        {QueryTarget("05.03.2024 25:00:00", "05.03.2024 23:59:59"), 0},
        {QueryTarget("05.03.2024 00:00:00", "05.03.2024 23:59:59", "", "0-99999999"), 0},
    };
    for (const Case& c : cases) {
        const std::string page = Get(c.target, admin, "127.0.0.1", kHost).body;
        std::size_t plays = 0;
        for (std::size_t at = page.find("pl('"); at != std::string::npos; at = page.find("pl('", at + 1)) ++plays;
        EXPECT_EQ(plays, static_cast<std::size_t>(c.rows)) << c.target;
    }
    EXPECT_NE(Log().find("0-99999999"), std::string::npos) << "the refused list is logged";
    // Outside text reaches the log escaped: a line break cannot forge a line.
    Get(QueryTarget("0\r\nforged 00:00:00", "05.03.2024 23:59:59"), admin);
    ASSERT_TRUE(WaitUntil([&] { return Log().find("forged") != std::string::npos; }, 30s)) << Log();
    EXPECT_NE(Log().find("forged \" is no date"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("\nforged"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("\rforged"), std::string::npos) << Log();
}

TEST_F(WebRecordsTest, RecordingsOfTheResultAreSentAsMp3InRangesAndDeletedAfterwards) {
    const auto rows = qvhttp::test::ResultRows(120);
    StoreRecording(rows[0], 3);
    StoreRecording(rows[5], 1);  // a line name with "/" in it
    // A recording in the store that no row lists.
    StoreRecording({"Secret", "05.03.2024", "09:00:00", "00:00:03", "200", "1", "2"}, 1);
    StartServer();
    const std::string key = Login("operator", "op+pw");
    ASSERT_EQ(Get(QueryTarget("05.03.2024 00:00:00", "05.03.2024 23:59:59"), key).status, 200);

    const auto header = qvhttp::Id3Header();
    const std::string id3(header.begin(), header.end());
    for (const qvhttp::RecData& row : {rows[0], rows[5]}) {
        const auto document = qvhttp::RecordingDocument(row);
        ASSERT_TRUE(document);
        const HttpReply whole = Recording(*document, key);
        EXPECT_EQ(whole.status, 200) << *document;
        EXPECT_EQ(whole.Header("content-type"), "audio/mpeg") << *document;
        ASSERT_GT(whole.body.size(), id3.size()) << *document;
        EXPECT_EQ(whole.body.substr(0, id3.size()), id3);
        EXPECT_EQ(whole.Header("content-length"), std::to_string(whole.body.size()));
        EXPECT_EQ(static_cast<unsigned char>(whole.body[id3.size()]), 0xFF) << "an MPEG frame follows the tag";

        const HttpReply part = Recording(*document, key, "bytes=100-299");
        EXPECT_EQ(part.status, 206);
        EXPECT_EQ(part.body, whole.body.substr(100, 200));
        EXPECT_EQ(part.Header("content-range"), "bytes 100-299/" + std::to_string(whole.body.size()));
        // Each reply's copy goes once it is sent.
        EXPECT_TRUE(WaitUntil([&] { return Mp3Files().empty(); }, 30s)) << Mp3Files().front();
    }

    // Nothing outside the session's result: the empty reply, no copy made.
    const std::string line0 = qvhttp::PercentEncoded("Линия 0");
    for (const std::string& document : std::vector<std::string>{"/20240305/Secret090000.wav", "/20240305/" + line0 + "090001.wav",
                                       "/20240306/" + line0 + "090000.wav", "/20240305/../20240305/" + line0 + "090000.wav",
                                       "/20240305/" + line0 + "090000.wav%00"}) {
        const HttpReply refused = Recording(document, key);
        // The HTTP library itself refuses some of them (400).
        EXPECT_TRUE(refused.status == 200 || refused.status == 400) << document << ": " << refused.status;
        EXPECT_EQ(refused.body, "") << document;
    }
    EXPECT_TRUE(Mp3Files().empty());
    // Without a session: nothing either.
    EXPECT_EQ(Recording(*qvhttp::RecordingDocument(rows[0]), "").body, "");
    // A row of the result whose file is gone: the empty reply.
    fs::remove(qvhttp::RecordingSourcePath(store_, *qvhttp::RecordingOf(rows[0])));
    EXPECT_EQ(Recording(*qvhttp::RecordingDocument(rows[0]), key).body, "");
    EXPECT_TRUE(Mp3Files().empty());
}

}  // namespace
}  // namespace qv::test
