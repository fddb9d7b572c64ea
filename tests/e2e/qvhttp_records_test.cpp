// The record requests of the installed qvhttp against a Records.db and a
// VoiceData tree made here: queries in both forms (result pushes read back
// field by field from the protocol's tables), fetch, comment, protection,
// deletion and the traffic report, for an administrator and for a user
// allowed only internal number 201.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "common/calls_table.h"
#include "common/protocol_field.h"
#include "common/record_trailer.h"
#include "common/settings_data_file.h"
#include "common/text.h"
#include "tests/manager/fixtures.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"
#include "tests/support/proc_view.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using platform::Connection;

constexpr const char* kAdmin = "127.0.0.2";
constexpr const char* kOnly201 = "127.0.0.3";
constexpr const char* kSleeper = "127.0.0.4";
constexpr const char* kGhost = "127.0.0.5";

std::string Command(char letter) { return std::string(1, letter) + std::string(1, '\0'); }
std::string F(std::string_view text, std::size_t width) { return FieldBytes(text, width); }

// --- Result pushes read back from the protocol's tables ----------------------

// Accepts one push connection on address:port and keeps everything it carries.
class PushReader {
public:
    PushReader(const std::string& address, std::uint16_t port) {
        auto l = platform::Listener::Listen(address, port);
        EXPECT_TRUE(l) << (l ? "" : l.error().message);
        if (!l) return;
        listener_ = std::move(*l);
        thread_ = std::thread([this] {
            auto c = listener_.Accept();
            if (!c) return;
            bytes_ = ReadUntilClosed(*c, 20s);
        });
    }
    ~PushReader() {
        listener_.Shutdown();
        if (thread_.joinable()) thread_.join();
    }
    std::string Take() {
        if (thread_.joinable()) thread_.join();
        return bytes_;
    }
    // What arrived, when no connection may come at all.
    std::string Finish() {
        listener_.Shutdown();
        return Take();
    }

private:
    platform::Listener listener_;
    std::thread thread_;
    std::string bytes_;
};

// Reads fixed-width fields off a byte string, failing the test on a short one.
struct FieldCursor {
    std::string_view bytes;
    std::size_t at = 0;
    std::string Raw(std::size_t width) {
        EXPECT_LE(at + width, bytes.size()) << "result ends early at " << at;
        if (at + width > bytes.size()) {
            at = bytes.size();
            return {};
        }
        std::string out(bytes.substr(at, width));
        at += width;
        return out;
    }
    std::string Text(std::size_t width) { return FieldText(Raw(width)); }
    bool AtEnd() const { return at == bytes.size(); }
};

struct DatabaseResult {
    std::vector<int> progress;
    std::vector<std::string> rows;  // 187-byte RecordRowTexts
};

// "f" 2, "y" 2, progress values 10 each, "y" 10, Q 10, Q blocks of 19000
// (100 rows of 187, the rest zero bytes), R 10, a rest block when R > 0.
DatabaseResult ReadDatabaseResult(const std::string& bytes) {
    DatabaseResult r;
    FieldCursor c{bytes};
    EXPECT_EQ(c.Raw(2), std::string("f\0", 2));
    EXPECT_EQ(c.Raw(2), std::string("y\0", 2));
    for (std::string p; !c.AtEnd() && (p = c.Text(10)) != "y";) r.progress.push_back(std::stoi(p));
    auto block = [&](std::size_t rows) {
        const std::string b = c.Raw(19000);
        if (b.size() != 19000) return;
        for (std::size_t i = 0; i < rows; ++i) r.rows.push_back(b.substr(i * 187, 187));
        EXPECT_EQ(b.substr(rows * 187), std::string(19000 - rows * 187, '\0'));
    };
    const int q = std::stoi(c.Text(10));
    for (int i = 0; i < q; ++i) block(100);
    const int rest = std::stoi(c.Text(10));
    if (rest > 0) block(rest);
    EXPECT_TRUE(c.AtEnd()) << "bytes after the result: " << bytes.size() - c.at;
    return r;
}

// "f" 2, "n" 2, batches of "yes" 10, count 10, ScanRows of 338; "no" 10.
struct ScanResult {
    std::vector<std::size_t> batches;
    std::vector<std::string> rows;
};
ScanResult ReadScanResult(const std::string& bytes) {
    ScanResult r;
    FieldCursor c{bytes};
    EXPECT_EQ(c.Raw(2), std::string("f\0", 2));
    EXPECT_EQ(c.Raw(2), std::string("n\0", 2));
    for (std::string mark; !c.AtEnd() && (mark = c.Text(10)) == "yes";) {
        const std::size_t n = std::stoul(c.Text(10));
        r.batches.push_back(n);
        for (std::size_t i = 0; i < n; ++i) r.rows.push_back(c.Raw(338));
        if (c.AtEnd()) ADD_FAILURE() << "no closing \"no\"";
    }
    EXPECT_TRUE(c.AtEnd());
    EXPECT_EQ(bytes.substr(bytes.size() >= 10 ? bytes.size() - 10 : 0), F("no", 10));
    return r;
}

std::string Blank(std::string text, std::size_t width) {
    text = Utf8ToCp1251(text);
    text.resize(width, ' ');
    return text;
}

// A RecordRowText from its parts (20, 20, 10, 35, 50, 30, 20, 1, 1).
std::string RowText(const std::string& dateTime, const std::string& line, const std::string& length,
                    const std::string& number, const std::string& ext, const std::string& caller,
                    const std::string& comment, char keep, char kind) {
    return Blank(dateTime, 20) + Blank(line, 20) + Blank(length, 10) + Blank(number, 35) + Blank(ext, 50) +
           Blank(caller, 30) + Blank(comment, 20) + keep + kind;
}

// A ScanRow from its fields (30, 30, 10, 35, 100, 30, 100, 1, 2).
std::string ScanRowBytes(const std::string& dateTime, const std::string& line, const std::string& length,
                         const std::string& number, const std::string& ext, const std::string& caller,
                         const std::string& comment, const std::string& keep, const std::string& index) {
    return F(dateTime, 30) + F(line, 30) + F(length, 10) + F(number, 35) + F(ext, 100) + F(caller, 30) +
           F(comment, 100) + F(keep, 1) + F(index, 2);
}

// --- Stored recordings -------------------------------------------------------

std::string WavHeader(std::uint32_t bytesPerSecond, std::uint32_t audio) {
    std::string h = "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string(20, '\0') + "data" + std::string(4, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(4, 36 + audio);
    put32(16, 16);
    h[20] = 6, h[22] = 1;  // A-law, mono
    put32(24, bytesPerSecond);
    put32(28, bytesPerSecond);
    h[32] = 1, h[34] = 8;
    put32(40, audio);
    return h;
}

std::string OldTrailer(const std::string& number, const std::string& ext, const std::string& caller,
                       const std::string& comment) {
    return "INUM" + Blank(number, 28) + "ICMT" + Blank(ext, 28) + "ICID" + Blank(caller, 28) + "IEXT" +
           Blank(comment, 100);
}

class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp"))) << "qvhttp is not built";
        base_ = FreePortBase();
        fs::create_directories(Voice());
        fs::create_directories(dbFolder_);
        UseDatabase(true);
        WriteFileBytes(root_.DataFolder() / "ondata", Ondata({{kAdmin, "admin"}, {kOnly201, "op201"},
                                                              {kSleeper, "sleeper"}, {kGhost, "ghost"}}));
        WriteFileBytes(root_.DataFolder() / "restart", "");
        auto table = CallsTable::Open(RecordsDbPath(dbFolder_), CallsTable::OpenMode::Create);
        ASSERT_TRUE(table) << table.error().message;
    }

    void UseDatabase(bool on) {
        qvtest::WriteSettings(root_.DataFolder(), [&](SettingsData& s) {
            s.users = {{"admin", "", "", "", 1, 1, 1, 1},
                       {"op201", "", "201", "", 1, 1, 1, 1},
                       {"sleeper", "", "", "", 0, 1, 1, 1}};
            s.storageRoot = (root_.root() / "Storage").string();
            s.databaseInUse = on ? 1 : 0;
            s.databaseFolder = dbFolder_.string();
        });
    }

    static std::string Ondata(const std::vector<std::pair<std::string, std::string>>& consoles) {
        std::string out;
        for (const auto& [address, user] : consoles) {
            out.push_back(char(address.size()));
            out += address;
            out.push_back(char(user.size()));
            out += user;
        }
        return out;
    }

    void StartServer(std::map<std::string, std::string> env = {}) {
        env["QV_PORT_BASE"] = std::to_string(base_);
        env.emplace("QV_IO_TIMEOUT_MS", "3000");
        server_ = root_.Start("qvhttp", {}, env);
        ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos || !server_.running(); }, 30s))
            << Log();
        ASSERT_TRUE(server_.running()) << ReadFileBytes(root_.root() / "qvhttp.out");
    }

    std::string Log() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }
    fs::path Voice() const { return root_.root() / "Storage" / "VoiceData"; }
    std::uint16_t pushPort() const { return static_cast<std::uint16_t>(base_ + 1); }

    void Insert(const std::vector<CallRow>& rows) {
        auto table = CallsTable::Open(RecordsDbPath(dbFolder_), CallsTable::OpenMode::Existing);
        ASSERT_TRUE(table);
        ASSERT_TRUE(table->InsertAll(rows));
    }
    std::vector<CallRow> Rows() {
        auto table = CallsTable::Open(RecordsDbPath(dbFolder_), CallsTable::OpenMode::Existing);
        EXPECT_TRUE(table);
        auto rows = table->Select();
        EXPECT_TRUE(rows);
        return rows ? *rows : std::vector<CallRow>{};
    }

    // A stored recording: header, `audio` bytes, trailer.
    fs::path Store(const std::string& day, const std::string& name, const std::string& trailer,
                   std::uint32_t audio = 100, std::uint32_t bytesPerSecond = 8000) {
        fs::create_directories(Voice() / day);
        const fs::path file = Voice() / day / name;
        WriteFileBytes(file, WavHeader(bytesPerSecond, audio) + std::string(audio, '\x55') + trailer);
        return file;
    }

    std::string Request(const std::string& from, const std::string& bytes) {
        auto c = ConnectFrom(from, base_);
        EXPECT_TRUE(c.WriteAll(bytes));
        return ReadUntilClosed(c);
    }

    static std::string QueryBytes(const std::string& fromDate, const std::string& fromTime, const std::string& toDate,
                                  const std::string& toTime, const std::string& lines = "",
                                  const std::string& exts = "", const std::string& numbers = "",
                                  bool linesOn = false, bool extsOn = false, bool numbersOn = false) {
        return Command('d') + F(fromDate, 30) + F(fromTime, 30) + F(toDate, 30) + F(toTime, 30) +
               F(linesOn ? "1" : "0", 1) + F(lines, 500) + F(extsOn ? "1" : "0", 1) + F(exts, 500) +
               F(numbersOn ? "1" : "0", 1) + F(numbers, 500);
    }

    // Sends a query from `from` and returns the push it brought.
    std::string Query(const std::string& from, const std::string& request) {
        PushReader reader(from, pushPort());
        EXPECT_EQ(Request(from, request), "") << "nothing is answered on the request connection";
        return reader.Take();
    }

    InstallRoot root_;
    fs::path dbFolder_ = root_.root() / "Db";
    std::uint16_t base_ = 0;
    ChildProcess server_;
};

CallRow Row(const std::string& date, const std::string& time, const std::string& co, const std::string& ext,
            int iext = 0, const std::string& length = "00:00:10", const std::string& number = "555",
            const std::string& caller = "777") {
    CallRow r;
    r.date = date, r.time = time, r.co = co, r.ext = ext, r.iext = iext, r.length = length;
    r.number = number, r.callerId = caller;
    return r;
}

std::string TimeOf(int second) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", 8 + second / 3600, second / 60 % 60, second % 60);
    return text;
}

std::vector<int> OneToHundred() {
    std::vector<int> v;
    for (int i = 1; i <= 100; ++i) v.push_back(i);
    return v;
}

// --- QueryRecords ---------------------------------------------------------------

TEST_F(RecordsTest, DatabaseQueriesOfNoneAHundredAndTwoHundredFiftyRowsArriveFieldByField) {
    std::vector<CallRow> rows;
    for (int i = 0; i < 250; ++i) rows.push_back(Row("20240305", TimeOf(i), "Sales 1", i % 2 ? "202" : "201"));
    rows[7].comment = "a comment that is longer than twenty";
    rows[7].notAutoDel = 1;
    Insert(rows);
    Insert({Row("20240306", "09:00:00", "Sales 1", "201"), Row("20240306", "09:00:01", "Sales 1", "201"),
            Row("20240306", "09:00:02", "Sales 1", "201")});
    StartServer();

    auto expected = [&](int i) {
        const CallRow& r = rows[i];
        return RowText("05.03.2024 " + r.time, r.co, r.length, r.number, r.ext, r.callerId,
                       i == 7 ? "a comment that is lo" : " ", i == 7 ? '1' : '0', '0');
    };
    const struct {
        std::string to;
        std::size_t count;
    } cases[] = {{"07:59:59", 0}, {TimeOf(99), 100}, {"23:59:59", 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        DatabaseResult r = ReadDatabaseResult(Query(kAdmin, QueryBytes("05.03.2024", "00:00:00", "05.03.2024", c.to)));
        EXPECT_EQ(r.progress, c.count ? OneToHundred() : std::vector<int>{});
        ASSERT_EQ(r.rows.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(r.rows[i], expected(static_cast<int>(i))) << i;
    }
    DatabaseResult three = ReadDatabaseResult(Query(kAdmin, QueryBytes("06.03.2024", "00:00:00", "06.03.2024", "23:59:59")));
    EXPECT_EQ(three.progress, (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(three.rows.size(), 3u);

    // The times apply on the edge days only.
    DatabaseResult span = ReadDatabaseResult(Query(kAdmin, QueryBytes("05.03.2024", TimeOf(249), "06.03.2024", "09:00:01")));
    ASSERT_EQ(span.rows.size(), 3u);
    EXPECT_EQ(span.rows[0], expected(249));
}

TEST_F(RecordsTest, ExtraRowsFoldIntoTheirRecordingAndTheRestrictionApplies) {
    Insert({Row("20240305", "10:00:00", "L1", "201", 0, "00:01:00"),
            Row("20240305", "10:00:01", "L1", "202", 2, "00:00:30"),
            Row("20240305", "10:00:02", "L1", "203", 2, "00:00:15"),
            Row("20240305", "10:00:03", "L2", "205", 2),  // no recording of L2 before it
            Row("20240305", "10:05:00", "L1", "202", 0, "00:02:00"),
            Row("20240305", "10:06:00", "L1", "", 0),
            Row("20240305", "10:07:00", "L1", "201", 1, "00:00:05"),
            Row("20240305", "10:08:00", "L1", "201", 7)});
    StartServer();
    const std::string all = QueryBytes("05.03.2024", "00:00:00", "05.03.2024", "23:59:59");
    const std::string merged = RowText("05.03.2024 10:00:00", "L1", "00:01:45", "555", "201,202,203", "777", " ", '0', '0');
    const std::string second = RowText("05.03.2024 10:05:00", "L1", "00:02:00", "555", "202", "777", " ", '0', '0');
    const std::string empty = RowText("05.03.2024 10:06:00", "L1", "00:00:10", "555", "", "777", " ", '0', '0');
    const std::string segment = RowText("05.03.2024 10:07:00", "L1", "00:00:05", "555", "201", "777", " ", '0', '1');

    DatabaseResult admin = ReadDatabaseResult(Query(kAdmin, all));
    EXPECT_EQ(admin.rows, (std::vector<std::string>{merged, second, empty, segment}));
    EXPECT_EQ(admin.progress.back(), 100);
    EXPECT_EQ(admin.progress.size(), 8u);

    DatabaseResult only201 = ReadDatabaseResult(Query(kOnly201, all));
    EXPECT_EQ(only201.rows, (std::vector<std::string>{merged, segment}));

    // The internal numbers switch matches any number of a folded recording.
    DatabaseResult by203 = ReadDatabaseResult(Query(kAdmin, QueryBytes("05.03.2024", "00:00:00", "05.03.2024",
                                                                        "23:59:59", "", "203", "", false, true)));
    EXPECT_EQ(by203.rows, std::vector<std::string>{merged});
}

TEST_F(RecordsTest, ListsAreTakenLiterallyAndNeverBecomeQueryText) {
    Insert({Row("20240305", "10:00:00", "A'1", "201"), Row("20240305", "10:00:01", "A%", "201"),
            Row("20240305", "10:00:02", "AB", "201", 0, "00:00:10", "x'; DELETE FROM calls; --"),
            Row("20240305", "10:00:03", " ", "201", 0, "00:00:10", " ")});
    StartServer();
    auto lines = [&](const std::string& list, bool numbers = false) {
        DatabaseResult r = ReadDatabaseResult(Query(
            kAdmin, QueryBytes("05.03.2024", "00:00:00", "05.03.2024", "23:59:59", numbers ? "" : list, "",
                               numbers ? list : "", !numbers, false, numbers)));
        std::vector<std::string> cos;
        for (const std::string& row : r.rows) cos.push_back(FieldText(row.substr(20, 20)).empty() ? " " : FieldText(row.substr(20, 20)));
        return cos;
    };
    EXPECT_EQ(lines("A%"), std::vector<std::string>{"A%"});
    EXPECT_EQ(lines("A'1"), std::vector<std::string>{"A'1"});
    EXPECT_EQ(lines("A_"), std::vector<std::string>{});
    EXPECT_EQ(lines(""), std::vector<std::string>{" "}) << "an empty lines list admits only a blank line";
    EXPECT_EQ(lines("x';"), std::vector<std::string>{});
    EXPECT_EQ(lines("DELETE", true), std::vector<std::string>{}) << "';' separates the items";
    EXPECT_EQ(lines("", true), std::vector<std::string>{" "}) << "an empty numbers list admits only a blank number";
    EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(RecordsTest, AMissingDatabaseEndsTheResultEmpty) {
    fs::remove(RecordsDbPath(dbFolder_));
    StartServer();
    const std::string pushed = Query(kAdmin, QueryBytes("05.03.2024", "00:00:00", "05.03.2024", "23:59:59"));
    EXPECT_EQ(pushed, F("f", 2) + F("y", 2) + F("y", 10) + F("0", 10) + F("0", 10));
}

TEST_F(RecordsTest, GoneAndInactiveUsersGetNoResult) {
    StartServer();
    for (const char* from : {kSleeper, kGhost}) {
        PushReader reader(from, pushPort());
        EXPECT_EQ(Request(from, QueryBytes("05.03.2024", "00:00:00", "05.03.2024", "23:59:59")), "");
        // The handler has ended when the request is closed: a result would
        // have connected by now, and the reader takes what is waiting.
        EXPECT_TRUE(WaitUntil([&] { return qv::test::WaitingToBeAccepted(pushPort()) == 0; }, 20s));
        EXPECT_EQ(reader.Finish().size(), 0u) << from;
    }
}

// --- Folder scan -----------------------------------------------------------------

TEST_F(RecordsTest, FolderScanGivesBatchesOfTenAndReadsEveryTrailerLayout) {
    UseDatabase(false);
    std::vector<std::string> expected;
    for (int i = 0; i < 250; ++i) {
        const std::string t = TimeOf(i);
        const std::string name = "Sales 1" + t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 2) + ".wav";
        Store("20240305", name, StoredTrailerBytes("555", i % 2 ? "202" : "201", "777"));
        expected.push_back(ScanRowBytes("05.03.2024 " + t, "Sales 1", "00:00:00", Blank("555", 35),
                                        Blank(i % 2 ? "202" : "201", 93), Blank("777", 28), Blank("", 28), "0", "0"));
    }
    StartServer();
    const struct {
        std::string to;
        std::size_t count;
    } cases[] = {{"07:59:59", 0}, {TimeOf(99), 100}, {"23:59:59", 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        ScanResult r = ReadScanResult(Query(kAdmin, QueryBytes("05.03.2024", "00:00:00", "05.03.2024", c.to)));
        EXPECT_EQ(r.batches, std::vector<std::size_t>(c.count / 10, 10));
        ASSERT_EQ(r.rows.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(r.rows[i], expected[i]) << i;
    }
    ScanResult only201 = ReadScanResult(Query(kOnly201, QueryBytes("05.03.2024", "00:00:00", "05.03.2024", "23:59:59")));
    EXPECT_EQ(only201.rows.size(), 125u);

    // 25 recordings on another day, a stray folder and stray names beside them.
    for (int i = 0; i < 25; ++i) {
        std::string trailer;
        std::string ext = i % 2 ? "201" : "202";
        if (i == 0) trailer = OldTrailer("12345", "201", "999", "old comment");
        else if (i == 1) trailer = "INUM" + Blank("6789", 35) + "ICMT" + Blank("201", 28) + "ICID" + Blank("888", 28) +
                                   "IEXT" + Blank("icmt comment", 93);
        else if (i == 2) { trailer = StoredTrailerBytes("1", "201,202", "2"); trailer[39] = 2; trailer[0] = 'N'; }
        else trailer = StoredTrailerBytes("1", ext, "2");
        char name[32];
        std::snprintf(name, sizeof name, "Line 51015%02d.wav", i);
        Store("20240102", name, trailer, i == 3 ? 8000 : 100, i == 3 ? 8000 : 500);
    }
    Store("2024xx01", "Line 5101500.wav", StoredTrailerBytes("1", "201", "2"));
    Store("20240102", "Line 51015xx.wav", StoredTrailerBytes("1", "201", "2"));
    fs::create_directories(Voice() / "20240102" / "notes");
    WriteFileBytes(Voice() / "20240102" / "NoTrailer101530.wav", WavHeader(8000, 300) + std::string(300, 'x'));

    ScanResult day = ReadScanResult(Query(kAdmin, QueryBytes("01.01.2024", "00:00:00", "02.01.2024", "23:59:59")));
    EXPECT_EQ(day.batches, (std::vector<std::size_t>{10, 10, 5}));
    ASSERT_EQ(day.rows.size(), 25u);
    EXPECT_EQ(day.rows[0], ScanRowBytes("02.01.2024 10:15:00", "Line 5", "00:00:00", Blank("12345", 28),
                                        Blank("201", 28), Blank("999", 28), Blank("old comment", 100), "0", "0"));
    EXPECT_EQ(day.rows[1], ScanRowBytes("02.01.2024 10:15:01", "Line 5", "00:00:00", Blank("6789", 35),
                                        Blank("201", 28), Blank("888", 28), Blank("icmt comment", 93), "0", "0"));
    EXPECT_EQ(day.rows[2].substr(30 + 30 + 10 + 35, 100), F(Blank("201,202", 93), 100));
    EXPECT_EQ(day.rows[2].substr(335), F("1", 1) + F("2", 2)) << "kept, extension index 2";
    EXPECT_EQ(day.rows[3].substr(60, 10), F("00:00:01", 10)) << "8244 bytes at 8000 B/s";

    // Extension index 2 of "201,202": only 202 counts.
    ScanResult only201Day = ReadScanResult(Query(kOnly201, QueryBytes("02.01.2024", "00:00:00", "02.01.2024", "23:59:59")));
    EXPECT_EQ(only201Day.rows.size(), 13u);  // the old, the 'I' layout and 11 of the rest; not index 2
    // A time range on one day; the lines switch.
    ScanResult some = ReadScanResult(Query(kAdmin, QueryBytes("02.01.2024", "10:15:05", "02.01.2024", "10:15:09")));
    EXPECT_EQ(some.batches, std::vector<std::size_t>{5});
    Store("20240103", "Z9101510.wav", StoredTrailerBytes("1", "201", "2"));
    ScanResult z9 = ReadScanResult(Query(kAdmin, QueryBytes("01.01.2024", "00:00:00", "03.01.2024", "23:59:59",
                                                             "Z8;Z9", "", "", true)));
    ASSERT_EQ(z9.rows.size(), 1u);
    EXPECT_EQ(z9.rows[0].substr(0, 60), F("03.01.2024 10:15:10", 30) + F("Z9", 30));
    ScanResult none = ReadScanResult(Query(kAdmin, QueryBytes("02.01.2024", "00:00:00", "03.01.2024", "23:59:59",
                                                               "Z8", "", "", true)));
    EXPECT_TRUE(none.rows.empty());
}

// A push listener with a small receive buffer, for a console that accepts and
// then does not read; -1 when it cannot listen.
int SlowPushListener(const char* address, std::uint16_t port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return -1;
    const int small = 4096, yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 4) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// True while the server keeps the request connection open: its handler is
// still under way.
bool StillServing(Connection& request) {
    EXPECT_TRUE(request.SetTimeouts(200ms, 200ms));
    char byte;
    auto read = request.ReadSome({&byte, 1});
    return !read && read.error().message.find("time-out") != std::string::npos;
}

TEST_F(RecordsTest, AConsoleThatStopsReadingADatabaseResultHoldsNoLockOfOthers) {
    std::vector<CallRow> rows;
    for (int i = 0; i < 20000; ++i) rows.push_back(Row("20240305", TimeOf(i), "L1", "201"));
    Insert(rows);
    StartServer({{"QV_IO_TIMEOUT_MS", "20000"}});
    const int listener = SlowPushListener(kAdmin, pushPort());
    ASSERT_GE(listener, 0);
    auto request = ConnectFrom(kAdmin, base_);
    ASSERT_TRUE(request.WriteAll(QueryBytes("05.03.2024", "00:00:00", "05.03.2024", "23:59:59")));
    const int push = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(push, 0);
    // The result fills the console's window and the server waits in its send.
    ASSERT_TRUE(WaitUntil([&] { return qv::test::UnsentTo(pushPort()) > 0; }, 20s));
    ASSERT_TRUE(StillServing(request)) << "the result went out whole before the test could stall it";

    // Meanwhile the other console is served: the access rule, the settings
    // and the database are not held by the stalled result.
    const auto start = std::chrono::steady_clock::now();
    const std::string report = Request(kOnly201, Command('z') + F("05.03.2024", 30) + F("05.03.2024", 30) + F("0", 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(report.substr(0, 10 + 20 + 20), F("1", 10) + F("201", 20) + F("0", 20));
    DatabaseResult other = ReadDatabaseResult(Query(kOnly201, QueryBytes("05.03.2024", "00:00:00", "05.03.2024", "08:00:09")));
    EXPECT_EQ(other.rows.size(), 10u);

    Connection reading(push);
    ASSERT_TRUE(reading.SetTimeouts(20s, 20s));
    const std::string bytes = ReadUntilClosed(reading, 30s);
    EXPECT_EQ(ReadDatabaseResult(bytes).rows.size(), 20000u);
    EXPECT_EQ(ReadUntilClosed(request), "");
    ::close(listener);
}

TEST_F(RecordsTest, AConsoleThatStopsReadingAScanDoesNotHoldUpTheRecordManager) {
    UseDatabase(false);
    qvtest::InstallRecorder(root_.DataFolder(), qvtest::kZsDevice, 0, {{4, "Sales 1"}});
    fs::create_directories(root_.TempData());
    const std::string trailer = StoredTrailerBytes("1", "201", "2");
    for (int i = 0; i < 20000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Bulk%06d.wav", i / 3600 * 10000 + i % 3600 / 60 * 100 + i % 60);
        Store("20240101", name, trailer, 20);
    }
    StartServer({{"QV_IO_TIMEOUT_MS", "20000"}});
    auto manager = root_.Start("qvmanager");

    const int listener = SlowPushListener(kAdmin, pushPort());
    ASSERT_GE(listener, 0);
    auto request = ConnectFrom(kAdmin, base_);
    ASSERT_TRUE(request.WriteAll(QueryBytes("01.01.2024", "00:00:00", "01.01.2024", "23:59:59")));
    const int push = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(push, 0);
    // The scan has listed its names and waits in a send: the console's window is full.
    ASSERT_TRUE(WaitUntil([&] { return qv::test::UnsentTo(pushPort()) > 0; }, 20s));
    ASSERT_TRUE(StillServing(request)) << "the result went out whole before the test could stall it";

    const std::string raw = qvtest::RawName('0', qvtest::Start(5, 3, 2024, 9, 15, 0), qvtest::kZsDevice, 5);
    const auto handed = std::chrono::steady_clock::now();
    qvtest::HandOver(root_.TempData(), raw, qvtest::RawRecording(false, 16000));
    const fs::path stored = Voice() / "20240305" / "Sales 1091500.wav";
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(stored); }, 2s))
        << ReadFileBytes(root_.DataFolder() / "QVManager.log");
    EXPECT_LT(std::chrono::steady_clock::now() - handed, 2500ms);
    EXPECT_TRUE(StillServing(request)) << "the scan was still under way";

    // The scan was still under way: its whole result follows now.
    Connection reading(push);
    ASSERT_TRUE(reading.SetTimeouts(20s, 20s));
    const std::string bytes = ReadUntilClosed(reading, 30s);
    ScanResult r = ReadScanResult(bytes);
    EXPECT_EQ(r.rows.size(), 20000u);
    EXPECT_EQ(ReadUntilClosed(request), "");
    ::close(listener);
    EXPECT_EQ(manager.Stop(), 0);
}

// --- Fetch, comment, protection, deletion ------------------------------------

std::string FetchBytes(const std::string& line, const std::string& dateTime) {
    return Command('i') + F(line, 30) + F(dateTime, 30) + F("555", 50) + F("777", 50);
}
std::string CommentBytes(const std::string& line, const std::string& date, const std::string& time,
                         const std::string& comment) {
    return Command('m') + F(line, 30) + F(date, 30) + F(time, 30) + F(comment, 100);
}
std::string KeepBytes(const std::string& line, const std::string& dateTime, const std::string& flag) {
    return Command('r') + F(line, 30) + F(dateTime, 30) + F(flag, 1);
}
std::string DeleteBytes(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string out = Command('n') + F(std::to_string(records.size()), 10);
    for (const auto& [line, dateTime] : records) out += F(line, 30) + F(dateTime, 30) + F("555", 50) + F("777", 50);
    return out;
}

class StoredRecordsTest : public RecordsTest {
protected:
    void SetUp() override {
        RecordsTest::SetUp();
        a201_ = Store("20240305", "A01091500.wav", StoredTrailerBytes("555", "201", "777"), 5000);
        b202_ = Store("20240305", "B091500.wav", StoredTrailerBytes("555", "202", "777"), 3000);
        old_ = Store("20240305", "C091500.wav", OldTrailer("1", "201", "2", "old"), 100);
        icmt_ = Store("20240305", "D091500.wav",
                      "INUM" + Blank("1", 35) + "ICMT" + Blank("201", 28) + "ICID" + Blank("2", 28) + "IEXT" +
                          Blank("", 93),
                      100);
        Insert({Row("20240305", "09:15:00", "A:1", "201"), Row("20240305", "09:15:00", "B", "202"),
                Row("20240305", "09:15:00", "C", "201"), Row("20240305", "09:15:00", "D", "201")});
        StartServer();
    }
    CallRow RowOf(const std::string& co) {
        for (const CallRow& r : Rows())
            if (r.co == co) return r;
        ADD_FAILURE() << "no row " << co;
        return {};
    }
    fs::path a201_, b202_, old_, icmt_;
};

TEST_F(StoredRecordsTest, FetchSendsTheStoredFileAsItIsAndNothingForAMissingOne) {
    EXPECT_EQ(Request(kAdmin, FetchBytes("A:1", "05.03.2024 09 15 00")), ReadFileBytes(a201_));
    EXPECT_EQ(ReadFileBytes(a201_).size(), 44u + 5000 + 200);
    EXPECT_EQ(Request(kAdmin, FetchBytes("A:1", "05.03.2024 09 15 01")), "");
    EXPECT_EQ(Request(kOnly201, FetchBytes("A:1", "05.03.2024 09 15 00")), ReadFileBytes(a201_));
    EXPECT_EQ(Request(kOnly201, FetchBytes("B", "05.03.2024 09 15 00")), "") << "202 is not allowed";
    EXPECT_NE(Log().find("не относится к разрешённым внутренним номерам"), std::string::npos) << Log();
    EXPECT_EQ(Request(kSleeper, FetchBytes("A:1", "05.03.2024 09 15 00")), "");
    EXPECT_EQ(Request(kGhost, FetchBytes("A:1", "05.03.2024 09 15 00")), "");
}

bool LoggedIn(const std::string& reply) { return !reply.empty() && reply[0] == '1'; }
std::string LoginBytes(const std::string& user, const std::string& password) {
    return Command('a') + F(user, 100) + F(password, 100);
}

TEST_F(StoredRecordsTest, UsersAndTheStorageRootWrittenByTheInstallationStepReachTheRunningServer) {
    EXPECT_FALSE(LoggedIn(Request(kAdmin, LoginBytes("admin", "new secret"))));
    ASSERT_EQ(root_.RunSetup({"--first-user", "admin"}, "new secret\n"), 0);
    EXPECT_TRUE(WaitUntil([&] { return LoggedIn(Request(kAdmin, LoginBytes("admin", "new secret"))); }, 30s)) << Log();
    EXPECT_NE(Log().find("Файл настроек изменён, настройки перечитаны"), std::string::npos) << Log();

    // A new storage root: recordings stored under it are fetched from it.
    const fs::path calls = root_.root() / "Calls";
    ASSERT_EQ(root_.RunSetup({"--storage", calls.string()}), 0);
    fs::create_directories(calls / "VoiceData" / "20240305");
    const std::string moved = WavHeader(8000, 40) + std::string(40, '\x66') + StoredTrailerBytes("555", "201", "777");
    WriteFileBytes(calls / "VoiceData" / "20240305" / "A01091500.wav", moved);
    EXPECT_TRUE(WaitUntil([&] { return Request(kAdmin, FetchBytes("A:1", "05.03.2024 09 15 00")) == moved; }, 30s))
        << Log();
    // The server's own save of `data` (a user added) is not taken for a change.
    const std::size_t reloads = [&] {
        std::size_t n = 0;
        for (std::size_t at = Log().find("перечитаны"); at != std::string::npos; at = Log().find("перечитаны", at + 1)) ++n;
        return n;
    }();
    EXPECT_EQ(reloads, 2u) << Log();
}

TEST_F(StoredRecordsTest, ASettingsFileCutInHalfIsRefusedAndTheMendedOneIsTakenWithoutARestart) {
    ASSERT_EQ(root_.RunSetup({"--first-user", "admin"}, "secret 2\n"), 0);
    const std::string whole = ReadFileBytes(root_.DataFolder() / "data");
    ASSERT_GT(whole.size(), 100u);
    ASSERT_TRUE(server_.Stop());
    WriteFileBytes(root_.DataFolder() / "data", whole.substr(0, whole.size() / 2));
    fs::remove(root_.HttpFolder() / "QVHttp.log");  // the new server's start is waited for in it
    StartServer();
    EXPECT_FALSE(LoggedIn(Request(kAdmin, LoginBytes("admin", "secret 2"))));
    EXPECT_NE(Log().find("Файл настроек не принят"), std::string::npos) << Log();

    WriteFileBytes(root_.DataFolder() / "data", whole);
    EXPECT_TRUE(WaitUntil([&] { return LoggedIn(Request(kAdmin, LoginBytes("admin", "secret 2"))); }, 30s)) << Log();

    // Cut again while it runs: refused, the settings held stay.
    WriteFileBytes(root_.DataFolder() / "data", whole.substr(0, 40));
    EXPECT_TRUE(WaitUntil([&] {
        const std::string log = Log();
        return log.find("Файл настроек не принят") != log.rfind("Файл настроек не принят");
    }, 30s)) << Log();
    EXPECT_TRUE(LoggedIn(Request(kAdmin, LoginBytes("admin", "secret 2"))));
}

TEST_F(StoredRecordsTest, KeysThatCouldLeaveVoiceDataAreRefusedBeforeAnythingIsTouched) {
    // A file that a key with "..", "/" or letters could reach if its characters became a path.
    WriteFileBytes(Voice() / "secret091500.wav", WavHeader(8000, 10) + std::string(10, 's') +
                                                    StoredTrailerBytes("1", "201", "2"));
    const std::string secret = ReadFileBytes(Voice() / "secret091500.wav");
    const std::vector<std::string> bad = {"05.03.2024 .. 15 00", "05.03.2024 09 1/ 00", "05.03.20x4 09 15 00",
                                          "../..2024 09 15 00", "05.03.2024 09 15 ab", "05.03.2024"};
    for (const std::string& key : bad) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Request(kAdmin, FetchBytes("A:1", key)), "");
        EXPECT_EQ(Request(kAdmin, KeepBytes("A:1", key, "1")), "");
        EXPECT_EQ(Request(kAdmin, DeleteBytes({{"A:1", key}})), "");
    }
    for (const std::string line : {"..", ".", "\x01x"}) {
        EXPECT_EQ(Request(kAdmin, FetchBytes(line, "05.03.2024 09 15 00")), "");
        EXPECT_EQ(Request(kAdmin, DeleteBytes({{line, "05.03.2024 09 15 00"}})), "");
    }
    EXPECT_EQ(Request(kAdmin, CommentBytes("A:1", "05.03.2024", "0/:15:00", "x")), "");
    EXPECT_EQ(Request(kAdmin, CommentBytes("A:1", "05.03.2o24", "09:15:00", "x")), "");
    // A line with a slash names a file in the day folder, never another folder.
    EXPECT_EQ(Request(kAdmin, FetchBytes("../secret", "05.03.2024 09 15 00")), "");
    EXPECT_EQ(ReadFileBytes(Voice() / "secret091500.wav"), secret);
    EXPECT_TRUE(fs::exists(a201_));
    EXPECT_EQ(ReadFileBytes(a201_).substr(ReadFileBytes(a201_).size() - 200), StoredTrailerBytes("555", "201", "777"));
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_EQ(RowOf("A:1").notAutoDel, 0);
    EXPECT_NE(Log().find("is not hh mm ss"), std::string::npos) << Log();
}

TEST_F(StoredRecordsTest, CommentsGoWhereEachTrailerLayoutKeepsThemAndIntoTheRows) {
    const std::string five = "hello";
    const std::string hundred = std::string(60, 'x') + std::string(40, 'y');
    auto trailerOf = [&](const fs::path& file) {
        const std::string bytes = ReadFileBytes(file);
        return bytes.substr(bytes.size() - 200);
    };
    const auto sizeBefore = fs::file_size(a201_);
    EXPECT_EQ(Request(kAdmin, CommentBytes("A:1", "05.03.2024", "09:15:00", five)), "");
    EXPECT_EQ(trailerOf(a201_).substr(43, 28), Blank(five, 28));
    EXPECT_EQ(trailerOf(a201_).substr(107), Blank("201", 93)) << "the internal numbers stay";
    EXPECT_EQ(RowOf("A:1").comment, Blank(five, 93));
    EXPECT_EQ(fs::file_size(a201_), sizeBefore);

    EXPECT_EQ(Request(kAdmin, CommentBytes("A:1", "05.03.2024", "09:15:00", hundred)), "");
    EXPECT_EQ(trailerOf(a201_).substr(43, 28), hundred.substr(0, 28));
    EXPECT_EQ(RowOf("A:1").comment, hundred);
    EXPECT_EQ(Request(kAdmin, CommentBytes("C", "05.03.2024", "09:15:00", hundred)), "");
    EXPECT_EQ(trailerOf(old_).substr(100), hundred);
    EXPECT_EQ(trailerOf(old_).substr(36, 28), Blank("201", 28));
    EXPECT_EQ(Request(kAdmin, CommentBytes("D", "05.03.2024", "09:15:00", hundred)), "");
    EXPECT_EQ(trailerOf(icmt_).substr(107), hundred.substr(0, 93));
    EXPECT_EQ(trailerOf(icmt_).substr(43, 28), Blank("201", 28));

    // The user allowed only 201 comments 201's recording, not 202's.
    EXPECT_EQ(Request(kOnly201, CommentBytes("B", "05.03.2024", "09:15:00", "mine")), "");
    EXPECT_EQ(trailerOf(b202_).substr(43, 28), Blank("", 28));
    EXPECT_EQ(RowOf("B").comment, " ");
    EXPECT_EQ(Request(kOnly201, CommentBytes("A:1", "05.03.2024", "09:15:00", "mine")), "");
    EXPECT_EQ(trailerOf(a201_).substr(43, 28), Blank("mine", 28));

    // The query shows the first 20 characters of the comment.
    DatabaseResult r = ReadDatabaseResult(Query(kAdmin, QueryBytes("05.03.2024", "09:15:00", "05.03.2024", "09:15:00",
                                                                    "A:1", "", "", true)));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].substr(165, 20), Blank("mine", 20));
}

TEST_F(StoredRecordsTest, ProtectionMarksTheTrailerAndTheRows) {
    auto mark = [&](const fs::path& file) {
        const std::string bytes = ReadFileBytes(file);
        return bytes[bytes.size() - 200];
    };
    EXPECT_EQ(Request(kAdmin, KeepBytes("A:1", "05.03.2024 09 15 00", "1")), "");
    EXPECT_EQ(mark(a201_), 'N');
    EXPECT_EQ(RowOf("A:1").notAutoDel, 1);
    EXPECT_EQ(Request(kAdmin, KeepBytes("A:1", "05.03.2024 09 15 00", "0")), "");
    EXPECT_EQ(mark(a201_), 'I');
    EXPECT_EQ(RowOf("A:1").notAutoDel, 0);
    EXPECT_EQ(Request(kOnly201, KeepBytes("B", "05.03.2024 09 15 00", "1")), "");
    EXPECT_EQ(mark(b202_), 'I');
    EXPECT_EQ(RowOf("B").notAutoDel, 0);
    // A recording whose file is gone still has its row marked.
    fs::remove(old_);
    EXPECT_EQ(Request(kAdmin, KeepBytes("C", "05.03.2024 09 15 00", "1")), "");
    EXPECT_EQ(RowOf("C").notAutoDel, 1);
}

TEST_F(StoredRecordsTest, DeletionRemovesFilesAndRowsOfAllowedRecordingsOnly) {
    EXPECT_EQ(Request(kAdmin, DeleteBytes({})), "");
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_EQ(Request(kOnly201, DeleteBytes({{"B", "05.03.2024 09 15 00"}, {"A:1", "05.03.2024 09 15 00"}})), "");
    EXPECT_TRUE(fs::exists(b202_));
    EXPECT_FALSE(fs::exists(a201_));
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_EQ(Request(kSleeper, DeleteBytes({{"B", "05.03.2024 09 15 00"}})), "");
    EXPECT_EQ(Request(kGhost, DeleteBytes({{"B", "05.03.2024 09 15 00"}})), "");
    EXPECT_TRUE(fs::exists(b202_));
    // A record whose file is already gone still loses its row.
    fs::remove(old_);
    EXPECT_EQ(Request(kAdmin, DeleteBytes({{"B", "05.03.2024 09 15 00"}, {"C", "05.03.2024 09 15 00"}})), "");
    EXPECT_FALSE(fs::exists(b202_));
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].co, "D");
    // A connection that ends after the first of two records deletes that one.
    {
        auto c = ConnectFrom(kAdmin, base_);
        const std::string bytes = DeleteBytes({{"D", "05.03.2024 09 15 00"}, {"D", "05.03.2024 09 15 00"}});
        ASSERT_TRUE(c.WriteAll(bytes.substr(0, bytes.size() - 100)));
        c.Shutdown();
    }
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(icmt_) && Rows().empty(); }, 10s));
}

// --- Traffic report --------------------------------------------------------------

TEST_F(RecordsTest, TrafficReportSumsPerExtensionOrLineWithWholeHours) {
    Insert({Row("20240305", "09:00:00", "L1", "201", 0, "00:10:00", "incoming"),
            Row("20240305", "10:00:00", "L1", "201", 0, "00:10:00", "incoming"),
            Row("20240306", "09:00:00", "L2", "201", 0, "00:10:00", "incoming"),
            Row("20240305", "11:00:00", "L1", "202", 0, "10:00:00", "5551"),
            Row("20240306", "11:00:00", "L2", "202", 0, "15:00:00", "5552"),
            Row("20240306", "12:00:00", "L2", "", 0, "01:00:00", "incoming"),
            Row("20240307", "12:00:00", "L2", "201", 0, "01:00:00", "incoming")});
    StartServer();
    auto report = [&](const std::string& from, const std::string& first, const std::string& last,
                      const std::string& kind) {
        const std::string bytes = Request(from, Command('z') + F(first, 30) + F(last, 30) + F(kind, 1));
        FieldCursor c{bytes};
        std::vector<std::vector<std::string>> rows(std::stoul(c.Text(10)));
        for (auto& row : rows)
            for (int i = 0; i < 7; ++i) row.push_back(c.Text(20));
        EXPECT_TRUE(c.AtEnd());
        return rows;
    };
    using Rows7 = std::vector<std::vector<std::string>>;
    EXPECT_EQ(report(kAdmin, "05.03.2024", "06.03.2024", "0"),
              (Rows7{{"201", "3", "00:30:00", "0", "00:00:00", "3", "00:30:00"},
                     {"202", "0", "00:00:00", "2", "25:00:00", "2", "25:00:00"}}));
    EXPECT_EQ(report(kAdmin, "05.03.2024", "06.03.2024", "1"),
              (Rows7{{"L1", "2", "00:20:00", "1", "10:00:00", "3", "10:20:00"},
                     {"L2", "1", "00:10:00", "1", "15:00:00", "2", "15:10:00"}}));
    EXPECT_EQ(report(kAdmin, "07.03.2024", "07.03.2024", "0"),
              (Rows7{{"201", "1", "01:00:00", "0", "00:00:00", "1", "01:00:00"}}));
    EXPECT_EQ(report(kAdmin, "01.01.2024", "02.01.2024", "0"), Rows7{});
    EXPECT_EQ(report(kOnly201, "05.03.2024", "06.03.2024", "1"),
              (Rows7{{"L1", "2", "00:20:00", "0", "00:00:00", "2", "00:20:00"},
                     {"L2", "1", "00:10:00", "0", "00:00:00", "1", "00:10:00"}}));
    fs::remove(RecordsDbPath(dbFolder_));
    EXPECT_EQ(Request(kAdmin, Command('z') + F("05.03.2024", 30) + F("06.03.2024", 30) + F("0", 1)), F("0", 10));
}

}  // namespace
}  // namespace qv::test
