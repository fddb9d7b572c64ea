// The device page's requests against the installed qvhttp alone: the slot
// files after the line and device table requests, byte for byte; the files
// handed to the capture service and what the server answers from the files
// the service writes back (a helper thread of the test plays the service);
// the announcement files; the channel names entered into the test database;
// and the requests refused without the settings right or with a DeviceId
// that is not a recorder's.
#include <gtest/gtest.h>


#include <atomic>
#include <future>
#include <thread>

#include "common/device_slot_file.h"
#include "common/odbc.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "common/text.h"
#include "platform/process/process.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

std::string Command(char letter) { return std::string(1, letter) + std::string(1, '\0'); }
std::string Id(const std::string& id) { return FieldBytes(id, 30); }

const std::string kZs = "KOLVEN_ZS000001";
const std::string kZsTwice = "KOLVEN_ZS000002";  // in records 1 and 3
const std::string kZm = "KOLVEN_ZM000003";
const std::string kZmLate = "KOLVEN_ZM400004";   // in record 20
const std::string kZk1 = "KOLVEN_ZK000005";
const std::string kZkMissing = "KOLVEN_ZK000006";  // has no record
const std::string kZk3 = "KOLVEN_ZK0X0007";
const std::string kZwn = "KOLVEN_ZW000008";
const std::string kZ1w = "KOLVEN_Z1000009";
const std::string kZsx = "KOLVEN_ZS0X0010";
const std::string kZkx = "KOLVEN_ZK0X0011";

constexpr std::size_t kPresenceAt = 3, kIdAt = 5, kIdle1At = 21, kIdle2At = 23, kLearnAt = 63;
constexpr std::size_t kZsNamesAt = 27, kOtherNamesAt = 23, kZmFlagsAt = 21, kLineStride = 19;

// A slot file's bytes as the test expects them, edited by offset.
struct SlotBytes {
    SlotFileKind kind;
    std::string bytes;
    explicit SlotBytes(SlotFileKind k) : kind(k), bytes(NewSlotFileContent(k)) {}
    void Put(std::size_t record, std::size_t offset, const std::string& value) {
        bytes.replace(record * SlotLayout(kind).recordSize + offset, value.size(), value);
    }
    void Recorder(std::size_t record, const std::string& id) {
        Put(record, kIdAt, id);
        Put(record, kPresenceAt, "+");
    }
    void Name(std::size_t record, std::size_t line, const std::string& utf8) {
        std::string n = Utf8ToCp1251(utf8);
        n.resize(16, ' ');
        Put(record, (kind == SlotFileKind::ZS ? kZsNamesAt : kOtherNamesAt) + line * kLineStride, n);
    }
};

std::string Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", c);
        out += h;
    }
    return out;
}

// Sets a file's change time `age` into the past: a file left from before.
void Age(const fs::path& file, std::chrono::seconds age) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

class DeviceRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp"))) << "qvhttp is not built";
        base_ = FreePortBase();
        auto settings = ReadSettingsDataFile(root_.DataFolder() / "data");
        ASSERT_TRUE(settings) << settings.error().message;
        settings->users = {
            {"admin", "admin pw", "", "", 1, 1, 1, 1},
            {"setter", "set", "", "", 1, 0, 1, 0},
            {"viewer", "view", "", "", 1, 1, 0, 1},
        };
        ASSERT_TRUE(WriteSettingsDataFile(root_.DataFolder() / "data", *settings));
        systemctl_ = root_.root() / "systemctl";
        WriteExecutable(systemctl_, "#!/bin/sh\necho disabled\nexit 1\n");
        fs::create_directories(root_.ServiceFolder());

        zs_.Recorder(0, kZs);
        zs_.Recorder(1, kZsTwice);
        zs_.Recorder(3, kZsTwice);
        zs_.Recorder(4, kZsx);
        zs_.Name(0, 0, "old");
        zm_.Recorder(0, kZm);
        zm_.Recorder(20, kZmLate);
        zm_.Name(20, 3, "Последняя");
        zk_.Recorder(0, kZk1);
        zk_.Recorder(1, kZk3);
        zk_.Recorder(2, kZkx);
        zwn_.Recorder(2, kZwn);
        zwn_.Recorder(3, kZ1w);
        zwn_.Name(2, 39, "W40");
        WriteSlots();
    }

    void WriteSlots() {
        for (const SlotBytes* s : {&zs_, &zm_, &zk_, &zwn_})
            WriteFileBytes(root_.DataFolder() / std::string(SlotLayout(s->kind).fileName), s->bytes);
    }
    void ExpectSlots(const std::string& when) {
        for (const SlotBytes* s : {&zs_, &zm_, &zk_, &zwn_}) {
            const std::string name(SlotLayout(s->kind).fileName);
            const std::string got = ReadFileBytes(root_.DataFolder() / name);
            ASSERT_EQ(got.size(), s->bytes.size()) << name << " " << when;
            for (std::size_t i = 0; i < got.size(); ++i)
                if (got[i] != s->bytes[i]) {
                    ADD_FAILURE() << name << " " << when << ": first difference at record " << i / SlotLayout(s->kind).recordSize
                                  << " offset " << i % SlotLayout(s->kind).recordSize << ": "
                                  << Hex(got.substr(i, 8)) << "instead of " << Hex(s->bytes.substr(i, 8));
                    break;
                }
        }
    }

    void StartServer(const SqlServerSettings& sql = {}) {
        ASSERT_TRUE(WriteSqlServerIni(root_.DataFolder() / "sql server.ini", sql));
        server_ = root_.Start("qvhttp", {},
                              {{"QV_PORT_BASE", std::to_string(base_)},
                               {"QV_IO_TIMEOUT_MS", "5000"},
                               {"QV_SYSTEMCTL", systemctl_.string()},
                               {"QV_SQL_DRIVER", "PostgreSQL Unicode"},
                               {"QV_SQL_ATTRIBUTES", "PORT=55432;DATABASE=norvanta;"}});
        ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos || !server_.running(); }, 30s))
            << Log();
        ASSERT_TRUE(server_.running()) << ReadFileBytes(root_.root() / "qvhttp.out");
        ASSERT_NE(Request(kSetter, Command('a') + FieldBytes("setter", 100) + FieldBytes("set", 100)), "0");
        ASSERT_NE(Request(kViewer, Command('a') + FieldBytes("viewer", 100) + FieldBytes("view", 100)), "0");
    }
    std::string Log() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }

    std::string Request(const std::string& from, const std::string& bytes) {
        auto c = ConnectFrom(from, base_);
        EXPECT_TRUE(c.WriteAll(bytes));
        return ReadUntilClosed(c, 40s);
    }
    // A request of the settings user; its reply.
    std::string Set(const std::string& bytes) { return Request(kSetter, bytes); }

    fs::path Data(const std::string& name) const { return root_.DataFolder() / name; }
    fs::path Control(const std::string& name) const { return root_.ServiceFolder() / name; }

    // Plays the capture service for one request: once `request` appears in the
    // service folder, waits `delay` and writes `answer` (and `flag`, if named).
    std::future<void> Answer(const std::string& request, const std::string& answerName, const std::string& answer,
                             std::chrono::milliseconds delay = 300ms, const std::string& flag = "") {
        return std::async(std::launch::async, [=, this] {
            if (!WaitUntil([&] { return fs::exists(Control(request)); }, 10s)) return;
            std::this_thread::sleep_for(delay);
            WriteFileBytes(Data(answerName), answer);
            if (!flag.empty()) WriteFileBytes(Data(flag), "");
        });
    }

    const std::string kSetter = "127.0.0.2";
    const std::string kViewer = "127.0.0.3";

    InstallRoot root_;
    std::uint16_t base_ = 0;
    fs::path systemctl_;
    ChildProcess server_;
    SlotBytes zs_{SlotFileKind::ZS}, zm_{SlotFileKind::ZM}, zk_{SlotFileKind::ZK}, zwn_{SlotFileKind::ZWN};
};

// --- Slot files -------------------------------------------------------------

TEST_F(DeviceRequestsTest, LineFlagsIdleValuesAndForgottenRecordersAreWrittenInPlace) {
    StartServer();
    EXPECT_EQ(Set(Command('c') + Id(kZm) + FieldBytes("2", 2) + FieldBytes("T", 1)), "");
    zm_.Put(0, kZmFlagsAt + kLineStride, "-");
    EXPECT_EQ(Set(Command('c') + Id(kZm) + FieldBytes("4", 2) + FieldBytes("F", 1)), "");
    zm_.Put(0, kZmFlagsAt + 3 * kLineStride, "+");
    EXPECT_EQ(Set(Command('c') + Id(kZm) + FieldBytes("5", 2) + FieldBytes("T", 1)), "");  // no line 5
    EXPECT_EQ(Set(Command('c') + Id(kZm) + FieldBytes("0", 2) + FieldBytes("T", 1)), "");
    EXPECT_EQ(Set(Command('c') + Id(kZm) + FieldBytes("x", 2) + FieldBytes("T", 1)), "");
    ExpectSlots("after c");

    // Every record of the recorder takes the two values.
    EXPECT_EQ(Set(Command('k') + Id(kZsTwice) + FieldBytes("17 200", 10)), "");
    for (std::size_t record : {1u, 3u}) {
        zs_.Put(record, kIdle1At, "\x11");
        zs_.Put(record, kIdle2At, "\xC8");
    }
    EXPECT_EQ(Set(Command('k') + Id(kZs) + FieldBytes("17200", 10)), "");   // no blank
    EXPECT_EQ(Set(Command('k') + Id(kZs) + FieldBytes("17 2x", 10)), "");   // not a number
    EXPECT_EQ(Set(Command('k') + Id(kZm) + FieldBytes("17 200", 10)), "");  // not a ZS
    ExpectSlots("after k");

    // A recorder in record 20 is found; its DeviceId and names become blanks.
    EXPECT_EQ(Set(Command('q') + Id(kZmLate)), "");
    zm_.Put(20, kIdAt, std::string(15, ' '));
    zm_.Name(20, 3, "");
    EXPECT_EQ(Set(Command('q') + Id(kZs)), "");
    zs_.Put(0, kIdAt, std::string(15, ' '));
    zs_.Name(0, 0, "");
    // A network recorder keeps its names.
    EXPECT_EQ(Set(Command('q') + Id(kZwn)), "");
    zwn_.Put(2, kIdAt, std::string(15, ' '));
    EXPECT_EQ(Set(Command('q') + Id("KOLVEN_ZM000099")), "");  // known to no record
    ExpectSlots("after q");
}

// The four groups of a SaveLineNames request.
struct NamesRequest {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups[4];
    std::string Bytes() const {
        const std::size_t perRecorder[4] = {40, 8, 30, 4};
        std::string out = Command('o');
        for (int g = 0; g < 4; ++g) {
            out += FieldBytes(std::to_string(groups[g].size()), 10);
            for (const auto& [id, names] : groups[g]) out += Id(id);
            for (const auto& [id, names] : groups[g])
                for (std::size_t k = 0; k < perRecorder[g]; ++k)
                    out += FieldBytes(k < names.size() ? names[k] : "", 30);
        }
        return out;
    }
};

TEST_F(DeviceRequestsTest, LineNamesGoToEachRecordersRecordAndAMissingRecorderKeepsItsShare) {
    StartServer();
    NamesRequest request;
    request.groups[0] = {{kZ1w, {"IP первая"}}};
    request.groups[1] = {{kZk1, {"K1", "", "K3"}}, {kZkMissing, {"lost"}}, {kZk3, {"Third 1", "A name of twenty ch"}}};
    request.groups[2] = {{kZsTwice, {"S1"}}};
    request.groups[3] = {{kZm, {"", "", "", "ZM4"}}};
    EXPECT_EQ(Set(request.Bytes()), "");
    zwn_.Name(3, 0, "IP первая");
    zk_.Name(0, 0, "K1");
    zk_.Name(0, 2, "K3");
    zk_.Name(1, 0, "Third 1");
    zk_.Name(1, 1, "A name of twenty");  // cut to 16
    zs_.Name(1, 0, "S1");                // the first record of the recorder only
    zm_.Name(0, 3, "ZM4");
    ExpectSlots("after o");

    // A DeviceId of the wrong family, or one that is not a recorder's, writes nothing at all.
    for (const std::string& bad : {kZm, "KOLVEN_ZK00000a"s, "KOLVEN_../ZK000"s}) {
        NamesRequest refused;
        refused.groups[0] = {{kZwn, {"changed"}}};
        refused.groups[1] = {{bad, {"bad"}}};
        EXPECT_EQ(Set(refused.Bytes()), "");
    }
    ExpectSlots("after the refused requests");
}

// The test database: rows of dbo.channels by name.
struct Channels {
    odbc::OdbcEnvironment env;
    std::unique_ptr<odbc::OdbcConnection> connection;
    std::vector<std::string> names;
    Channels() {
        auto c = odbc::OdbcConnection::Connect(env, "DSN=QuorvoxTest", 10s);
        if (c) connection = std::move(*c);
        else ADD_FAILURE() << "no test database (run scripts/test-services): " << c.error().message;
    }
    // How many rows hold `name` (0 to 2 are told apart).
    int Count(const std::string& name) {
        if (!connection) return -1;
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            auto has = connection->HasRow("SELECT name FROM dbo.channels WHERE name = ? OFFSET " + std::to_string(i),
                                          {name});
            EXPECT_TRUE(has) << (has ? "" : has.error().message);
            if (has && *has) ++n;
        }
        return n;
    }
    ~Channels() {
        if (connection)
            for (const auto& n : names) (void)connection->Execute("DELETE FROM dbo.channels WHERE name = ?", {n});
    }
    std::string Unique(const std::string& prefix) {
        static int counter = 0;
        names.push_back(
            (prefix + std::to_string(platform::CurrentProcessId() % 100000) + "-" + std::to_string(counter++)).substr(0, 16));
        return names.back();
    }
};

TEST_F(DeviceRequestsTest, NewLineNamesAreEnteredIntoTheChannelTableOnce) {
    Channels channels;
    ASSERT_TRUE(channels.connection);
    const std::string twice = channels.Unique("o2x"), known = channels.Unique("okn"), other = channels.Unique("oth");
    ASSERT_TRUE(channels.connection->Execute("INSERT INTO dbo.channels (idc, name) VALUES (7, ?)", {known}));
    StartServer({"127.0.0.1", false, "quorvox", "quorvox-test"});
    NamesRequest request;
    request.groups[1] = {{kZk1, {twice, known}}, {kZk3, {twice}}};
    request.groups[3] = {{kZm, {"", other}}};
    EXPECT_EQ(Set(request.Bytes()), "");
    EXPECT_EQ(channels.Count(twice), 1);
    EXPECT_EQ(channels.Count(known), 1);
    EXPECT_EQ(channels.Count(other), 1);
    EXPECT_EQ(channels.Count(""), 0);
    EXPECT_EQ(Log().find("прерван"), std::string::npos) << Log();
    zk_.Name(0, 0, twice);
    zk_.Name(0, 1, known);
    zk_.Name(1, 0, twice);
    zm_.Name(0, 1, other);
    ExpectSlots("after o");
}

TEST_F(DeviceRequestsTest, ASemicolonInTheSqlPasswordAddsNoConnectionAttribute) {
    Channels channels;
    ASSERT_TRUE(channels.connection);
    // Put into the connection text as it is, this password would log in as
    // the database's own user.
    const std::string password = "wrong;UID=quorvox;PWD=quorvox-test";
    // Tried in a child process: the driver leaks the attribute given twice.
    const auto child = platform::RunInForkedChild([&] {
        odbc::OdbcEnvironment env;
        auto spliced = odbc::OdbcConnection::Connect(
            env, "DRIVER=PostgreSQL Unicode;SERVER=127.0.0.1;UID=nobody;PWD=" + password + ";PORT=55432;DATABASE=norvanta;",
            10s);
        return spliced ? 0 : 1;
    });
    ASSERT_TRUE(child);
    const auto status = platform::WaitProcess(*child);
    ASSERT_TRUE(status && status->exited && status->code == 0)
        << "the spliced text does not log in, so this test would prove nothing";
    const std::string name = channels.Unique("semi");
    StartServer({"127.0.0.1", false, "nobody", password});
    NamesRequest request;
    request.groups[3] = {{kZm, {name}}};
    EXPECT_EQ(Set(request.Bytes()), "");
    zm_.Name(0, 0, name);
    ExpectSlots("after o");  // the slot file is written all the same
    EXPECT_EQ(channels.Count(name), 0);
    ASSERT_TRUE(WaitUntil([&] { return Log().find("channel names not entered") != std::string::npos; }, 10s)) << Log();
    EXPECT_EQ(Log().find("quorvox-test"), std::string::npos) << Log();
}

// --- Recorder parameters ----------------------------------------------------

std::string Block(std::size_t size, char seed) {
    std::string b(size, '\0');
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>(seed + i * 7);
    return b;
}

TEST_F(DeviceRequestsTest, ParameterWritesHandTheServiceExactBlocksAndReportOnlyFreshAnswers) {
    StartServer();
    struct Case {
        std::string id;
        std::size_t blockSize;
        std::string controlFile;  // expected content, from the block
        bool answered;
        std::string why;
    };
    const std::string usb = Block(49, 1), network = Block(245, 3);
    const std::string zwnFile = "\x00\x01\x02\x03\x04\x05\x06\x07"s + network;
    const std::string z1wFile = network.substr(0, 45) + std::string(7, '\0');
    // An answer file left from before: not a reply to this write.
    WriteFileBytes(Data(kZkx), "old answer");
    Age(Data(kZkx), 1h);
    WriteFileBytes(Data("writedone"), "");
    Age(Data("writedone"), 1h);
    const Case cases[] = {
        {kZsx, 49, usb, true, "ZSX, answered"},
        {kZkx, 49, usb, false, "ZKX, only an old answer file"},
        {kZm, 49, usb, false, "ZM, no answer"},
        {kZwn, 245, zwnFile, true, "ZWN, answered"},
        {kZ1w, 245, z1wFile, false, "Z1W, only an old writedone"},
    };
    auto zsxAnswer = Answer("stoprec" + kZsx, kZsx, "fresh");
    auto zwnAnswer = Answer("stoprec" + kZwn, kZwn, "fresh");
    std::vector<std::future<std::pair<std::string, std::chrono::steady_clock::duration>>> replies;
    for (const Case& c : cases) {
        const std::string bytes = Command('y') + Id(c.id) + (c.blockSize == 49 ? usb : network);
        replies.push_back(std::async(std::launch::async, [this, bytes] {
            const auto start = std::chrono::steady_clock::now();
            std::string reply = Set(bytes);
            return std::pair{reply, std::chrono::steady_clock::now() - start};
        }));
    }
    // The control files, while no service takes them.
    for (const Case& c : cases) {
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(Control("stoprec" + c.id)); }, 5s)) << c.why;
        EXPECT_EQ(Hex(ReadFileBytes(Control("stoprec" + c.id))), Hex(c.controlFile)) << c.why;
    }
    EXPECT_FALSE(fs::exists(Data("writedone"))) << "the Z1W write deletes the old flag first";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto [reply, took] = replies[i].get();
        EXPECT_EQ(Hex(reply), Hex(cases[i].answered ? "\x01\x00"s : "\x00\x00"s)) << cases[i].why;
        EXPECT_GE(took, cases[i].id == kZ1w ? 6s : 3s) << cases[i].why;
    }

    // A Z1W whose settings the network capture sent after the request.
    fs::remove(Control("stoprec" + kZ1w));
    auto z1wDone = Answer("stoprec" + kZ1w, kZ1w, "fresh", 1000ms, "writedone");
    EXPECT_EQ(Hex(Set(Command('y') + Id(kZ1w) + network)), Hex("\x01\x00"s));

    // A block cut short writes nothing.
    fs::remove(Control("stoprec" + kZm));
    EXPECT_EQ(Set(Command('y') + Id(kZm) + usb.substr(0, 20)), "");
    EXPECT_FALSE(fs::exists(Control("stoprec" + kZm)));
}

TEST_F(DeviceRequestsTest, ParameterReadsAnswerTheFreshAnswerAtTheConsolesOffsets) {
    StartServer();
    std::string usbAnswer(32, '\0'), networkAnswer(58, '\0');
    for (std::size_t i = 0; i < usbAnswer.size(); ++i) usbAnswer[i] = static_cast<char>(0x40 + i);
    for (std::size_t i = 0; i < networkAnswer.size(); ++i) networkAnswer[i] = static_cast<char>(0x80 + i);

    std::string usbReply(45, '\0');  // 01, then file bytes 6..31
    usbReply[0] = 1;
    for (std::size_t i = 1; i <= 26; ++i) usbReply[i] = usbAnswer[i + 5];
    std::string networkReply = "ZWN-\x00\x01"s;  // then file bytes 6..44
    for (std::size_t i = 6; i < 45; ++i) networkReply += networkAnswer[i];

    // Old files that answer nothing: an answer file, and a readdone the read deletes.
    WriteFileBytes(Data(kZkx), usbAnswer);
    Age(Data(kZkx), 1h);
    WriteFileBytes(Data("readdone"), "");
    Age(Data("readdone"), 1h);
    WriteFileBytes(Data(kZ1w), networkAnswer);

    struct Case {
        std::string id;
        std::string reply;
        std::string why;
    };
    const Case cases[] = {
        {kZsx, usbReply, "ZSX"},
        {kZm, usbReply, "ZM"},
        {kZwn, networkReply, "ZWN"},
        {kZkx, std::string(45, '\0'), "ZKX, only an old answer"},
        {kZ1w, std::string(45, '\0'), "Z1W, only an old readdone"},
    };
    auto a1 = Answer("stoprer" + kZsx, kZsx, usbAnswer);
    auto a2 = Answer("stoprer" + kZm, kZm, usbAnswer);
    auto a3 = Answer("stoprer" + kZwn, kZwn, networkAnswer);
    std::vector<std::future<std::string>> replies;
    for (const Case& c : cases)
        replies.push_back(std::async(std::launch::async, [this, c] { return Set(Command('x') + Id(c.id)); }));
    for (const Case& c : cases) {
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(Control("stoprer" + c.id)); }, 5s)) << c.why;
        EXPECT_EQ(ReadFileBytes(Control("stoprer" + c.id)), c.id) << c.why;
    }
    EXPECT_FALSE(fs::exists(Data("readdone")));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Hex(replies[i].get()), Hex(cases[i].reply)) << cases[i].why;

    // A Z1W that the network capture answered after the request.
    fs::remove(Control("stoprer" + kZ1w));
    auto a4 = Answer("stoprer" + kZ1w, kZ1w, networkAnswer, 1000ms, "readdone");
    EXPECT_EQ(Hex(Set(Command('x') + Id(kZ1w))), Hex(networkReply));
}

// --- Announcements, search, restart, refusals -------------------------------

std::string AnnouncementBytes(const std::string& cp1251Path, std::uint8_t delay) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char(cp1251Path.size() >> (8 * i));
    return out + cp1251Path + char(delay);
}

TEST_F(DeviceRequestsTest, AnnouncementsAreWrittenWholeAndDeleted) {
    StartServer();
    const std::string zm4 = kZmLate;
    const std::string longPath = "/srv/" + std::string(491, 'a') + ".wav";  // 500 bytes
    ASSERT_EQ(longPath.size(), 500u);
    EXPECT_EQ(Set(Command('1') + Id(zm4) + FieldBytes("2", 2) + FieldBytes("260", 2) +
                  FieldBytes("/srv/вход.wav", 500)),
              "");
    // "26" of the two-byte field: the field holds two characters.
    EXPECT_EQ(Hex(ReadFileBytes(Data(zm4 + "Line2"))), Hex(AnnouncementBytes(Utf8ToCp1251("/srv/вход.wav"), 26)));
    EXPECT_EQ(Set(Command('1') + Id(zm4) + FieldBytes("6", 2) + FieldBytes("3", 2) + FieldBytes(longPath, 500)), "");
    EXPECT_EQ(ReadFileBytes(Data(zm4 + "Line6")), AnnouncementBytes(longPath, 3));
    // Not a number, a line outside 1..8, not a ZM4: nothing written.
    EXPECT_EQ(Set(Command('1') + Id(zm4) + FieldBytes("3", 2) + FieldBytes("x", 2) + FieldBytes("/a.wav", 500)), "");
    EXPECT_EQ(Set(Command('1') + Id(zm4) + FieldBytes("9", 2) + FieldBytes("1", 2) + FieldBytes("/a.wav", 500)), "");
    EXPECT_EQ(Set(Command('1') + Id(kZm) + FieldBytes("1", 2) + FieldBytes("1", 2) + FieldBytes("/a.wav", 500)), "");
    EXPECT_FALSE(fs::exists(Data(zm4 + "Line3")));
    EXPECT_FALSE(fs::exists(Data(zm4 + "Line9")));
    EXPECT_FALSE(fs::exists(Data(kZm + "Line1")));

    EXPECT_EQ(Set(Command('2') + Id(zm4) + FieldBytes("2", 2)), "");
    EXPECT_FALSE(fs::exists(Data(zm4 + "Line2")));
    EXPECT_TRUE(fs::exists(Data(zm4 + "Line6")));

    // Replace: entries 1 and 4 written, the others deleted.
    for (int n = 1; n <= 8; ++n) WriteFileBytes(Data(zm4 + "Line" + std::to_string(n)), "x");
    std::string replace = Command('4') + Id(zm4);
    for (int n = 1; n <= 8; ++n)
        replace += FieldBytes(std::to_string(n), 2) + FieldBytes(n == 1 || n == 4 ? "/m" + std::to_string(n) + ".wav" : "", 500);
    EXPECT_EQ(Set(replace), "");
    for (int n = 1; n <= 8; ++n) {
        const fs::path file = Data(zm4 + "Line" + std::to_string(n));
        if (n == 1 || n == 4) EXPECT_EQ(ReadFileBytes(file), AnnouncementBytes("/m" + std::to_string(n) + ".wav", n)) << n;
        else EXPECT_FALSE(fs::exists(file)) << n;
    }
    // Eight empty paths delete all eight.
    std::string clear = Command('4') + Id(zm4);
    for (int n = 1; n <= 8; ++n) clear += FieldBytes("0", 2) + FieldBytes("", 500);
    EXPECT_EQ(Set(clear), "");
    for (int n = 1; n <= 8; ++n) EXPECT_FALSE(fs::exists(Data(zm4 + "Line" + std::to_string(n)))) << n;
    // A delay that is not a number ends the request: entries 1 and 2 done, 3 to 8 untouched.
    for (int n = 3; n <= 8; ++n) WriteFileBytes(Data(zm4 + "Line" + std::to_string(n)), "keep");
    std::string partial = Command('4') + Id(zm4) + FieldBytes("1", 2) + FieldBytes("/p1.wav", 500) + FieldBytes("2", 2) +
                          FieldBytes("/p2.wav", 500) + FieldBytes("z", 2) + FieldBytes("", 500);
    EXPECT_EQ(Set(partial), "");
    EXPECT_EQ(ReadFileBytes(Data(zm4 + "Line1")), AnnouncementBytes("/p1.wav", 1));
    EXPECT_EQ(ReadFileBytes(Data(zm4 + "Line2")), AnnouncementBytes("/p2.wav", 2));
    for (int n = 3; n <= 8; ++n) EXPECT_EQ(ReadFileBytes(Data(zm4 + "Line" + std::to_string(n))), "keep") << n;
}

TEST_F(DeviceRequestsTest, SearchAndRestartNeedTheSettingsRight) {
    StartServer();
    EXPECT_EQ(Request(kViewer, Command('3')), "");
    EXPECT_EQ(Request(kViewer, Command('5')), "");
    EXPECT_FALSE(fs::exists(Control("stopreaKOLVEN_Z1W00000")));
    EXPECT_FALSE(fs::exists(root_.HttpFolder() / "restart11111"));
    EXPECT_FALSE(fs::exists(Data("restart")));

    EXPECT_EQ(Set(Command('3')), "");
    EXPECT_EQ(Hex(ReadFileBytes(Control("stopreaKOLVEN_Z1W00000"))), Hex("\x01"));
    EXPECT_EQ(Set(Command('5')), "");
    EXPECT_EQ(Hex(ReadFileBytes(root_.HttpFolder() / "restart11111")), Hex("\x01"));
    ASSERT_TRUE(fs::exists(Data("restart")));
    EXPECT_EQ(fs::file_size(Data("restart")), 0u);
}

TEST_F(DeviceRequestsTest, RequestsWithoutTheRightOrWithAForeignDeviceIdTouchNoFile) {
    StartServer();
    const std::string usb = Block(49, 1);
    // Without the settings right.
    EXPECT_EQ(Request(kViewer, Command('y') + Id(kZsx) + usb), "");
    EXPECT_EQ(Request(kViewer, Command('q') + Id(kZs)), "");
    EXPECT_EQ(Request(kViewer, Command('k') + Id(kZs) + FieldBytes("1 2", 10)), "");
    // DeviceIds that are not a recorder's.
    const std::string bad[] = {"KOLVEN_../ZS000", "KOLVEN_ZS00000a", "kolven_ZS000001", "KOLVEN_ZS0001",
                               "KOLVEN_ZQ000001", "KOLVEN ZS000001"};
    for (const std::string& id : bad) {
        EXPECT_EQ(Set(Command('y') + Id(id) + usb), "") << id;
        EXPECT_EQ(Set(Command('x') + Id(id)), "") << id;
        EXPECT_EQ(Set(Command('q') + Id(id)), "") << id;
        EXPECT_EQ(Set(Command('k') + Id(id) + FieldBytes("1 2", 10)), "") << id;
        EXPECT_EQ(Set(Command('1') + Id(id) + FieldBytes("1", 2) + FieldBytes("1", 2) + FieldBytes("/a.wav", 500)), "") << id;
        EXPECT_EQ(Set(Command('p') + Id(id)), "") << id;
    }
    EXPECT_TRUE(fs::is_empty(root_.ServiceFolder()) ||
                std::none_of(fs::directory_iterator(root_.ServiceFolder()), fs::directory_iterator{},
                             [](const auto& e) { return e.path().filename().string().rfind("stopre", 0) == 0; }));
    for (const auto& e : fs::directory_iterator(root_.DataFolder()))
        EXPECT_EQ(e.path().filename().string().find("Line"), std::string::npos) << e.path();
    ExpectSlots("after the refused requests");
    EXPECT_NE(Log().find("not a recorder's DeviceId: \"KOLVEN_../ZS000\""), std::string::npos) << Log();
}

// --- Learning the idle values -----------------------------------------------

TEST_F(DeviceRequestsTest, LearningAnswersTheNewPatternOr256) {
    StartServer();
    WriteFileBytes(Data("1" + kZs), "\x01\x02");  // an old pattern: deleted first
    WriteFileBytes(Data("1" + kZsx), "\x03\x04");
    auto learned = std::async(std::launch::async, [this] { return Set(Command('p') + Id(kZs)); });
    auto nothing = std::async(std::launch::async, [this] { return Set(Command('p') + Id(kZsx)); });
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Data("1" + kZs)) && !fs::exists(Data("1" + kZsx)); }, 5s));
    // The learn request in the recorders' records.
    zs_.Put(0, kLearnAt, "+");
    zs_.Put(4, kLearnAt, "+");
    ExpectSlots("after p");
    std::this_thread::sleep_for(5s);
    WriteFileBytes(Data("1" + kZs), "\x2A\xD5");
    EXPECT_EQ(learned.get(), FieldBytes("42", 3) + FieldBytes("213", 3));
    EXPECT_EQ(nothing.get(), FieldBytes("256", 3) + FieldBytes("256", 3));
}

}  // namespace
}  // namespace qv::test
