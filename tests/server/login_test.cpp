// The login inside the server: the busy and CTI fields of the line list, the
// service start type, the registration for pushes (before the recorders'
// files are read), and the legacy password
// replaced by a hash at the next save.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <tuple>

#include "common/device_slot_file.h"
#include "common/password.h"
#include "common/protocol_field.h"
#include "common/text.h"
#include "server/console/configuration_dump.h"
#include "server/console/console_server.h"
#include "server/console/request_cycle.h"
#include "server/console/settings_store.h"
#include "tests/server/server_fixture.h"

namespace qvhttp::test {
namespace {

using namespace std::string_literals;

class FakeServiceControl : public qv::platform::ServiceControl {
public:
    explicit FakeServiceControl(qv::Result<bool> answer) : answer_(std::move(answer)) {}
    qv::Result<bool> IsAutostart() override { return answer_; }
    qv::Status SetAutostart(bool) override { return qv::Fail("not asked of the login"); }

private:
    qv::Result<bool> answer_;
};

const std::string kZk = "KOLVEN_0K000003";
const std::string kZm = "KOLVEN_0M000005";

// Field widths of one line of the line list (without the CTI fields).
constexpr std::size_t kLineWidth = 1 + 30 + 1 + 30 + 1 + 1 + 1;
constexpr std::size_t kCtiWidth = 40 + 40 + 2;
constexpr std::size_t kUserWidth = 100 + 100 + 1 + 1 + 500 + 1 + 1 + 500;

class LoginInServer : public ServerStateTest {
protected:
    void SetUp() override {
        // A ZK recorder with named lines 1 and 6, a ZM recorder.
        std::string zk = qv::NewSlotFileContent(qv::SlotFileKind::ZK);
        zk.replace(5, 15, kZk);
        zk.replace(23 + 0 * 19, 6, "Line 1");
        zk.replace(23 + 5 * 19, 6, "Line 6");
        qv::test::WriteFileBytes(DataFolder() / "ZK", zk);
        std::string zm = qv::NewSlotFileContent(qv::SlotFileKind::ZM);
        zm.replace(5, 15, kZm);
        qv::test::WriteFileBytes(DataFolder() / "ZM", zm);

        auto hash = qv::HashPassword("secret");
        ASSERT_TRUE(hash);
        State().settings.users = {{"admin", *hash, "", "", 1, 1, 1, 1}, {"legacy", "clear", "", "", 1, 0, 0, 0}};
        State().serviceControl = std::make_unique<FakeServiceControl>(true);
        auto server = ConsoleServer::Listen(requestPort(), 8, [this](qv::platform::Connection& c) { ServerExecute(State(), c); });
        ASSERT_TRUE(server) << server.error().message;
        server_ = std::move(*server);
        server_->Start();
    }
    void TearDown() override {
        if (server_) server_->Stop();
    }

    std::string Login(const std::string& from, const std::string& name, const std::string& password) {
        auto c = qv::test::ConnectFrom(from, requestPort());
        EXPECT_TRUE(c.WriteAll("a\0"s + qv::FieldBytes(name, 100) + qv::FieldBytes(password, 100)));
        return qv::test::ReadUntilClosed(c, 30s);
    }

    // The reply's line list: the bytes of each line, and where the general
    // settings begin. No languages are loaded; two users.
    struct Lines {
        std::vector<std::string> lines;
        std::size_t settingsAt = 0;
    };
    static Lines ReadLines(const std::string& reply, std::size_t users) {
        std::size_t at = 1 + 10 + 10 + 10 + users * kUserWidth;
        const std::size_t count = std::stoul(qv::FieldText(reply.substr(at, 10)));
        at += 10;
        Lines out;
        for (std::size_t i = 0; i < count; ++i) {
            const bool cti = reply[at + 1 + 30 + 1 + 30 + 1] == '1';
            const std::size_t width = kLineWidth + (cti ? kCtiWidth : 0);
            out.lines.push_back(reply.substr(at, width));
            at += width;
        }
        out.settingsAt = at;
        return out;
    }

    std::unique_ptr<ConsoleServer> server_;
};

TEST_F(LoginInServer, BusyLinesAndTheNewestCtiCallOfALine) {
    {
        std::lock_guard lock(State().serverDataLock);
        // ZK lines travel as port and channel: "32" is line index 5, "11" index 0;
        // an entry of another recorder or an impossible code marks nothing.
        State().onlineLines = {{kZk, 32}, {kZk, 11}, {kZm, 2}, {"KOLVEN_0K000099", 21}, {kZk, 19}, {kZk, 51}};
    }
    {
        std::lock_guard lock(State().ctiListLock);
        State().ctiCalls = {{"COLine 6", "100", "old party", 0}, {"COLine 6", "200", "Иванов", 1}, {"CO", "300", "x", 0}};
    }
    const std::string reply = Login("127.0.0.2", "admin", "secret");
    ASSERT_EQ(reply.substr(0, 1), "1");
    const Lines l = ReadLines(reply, 2);
    ASSERT_EQ(l.lines.size(), 8u + 4u);
    const std::size_t busyAt = 1 + 30 + 1 + 30;
    std::string busy;
    for (const std::string& line : l.lines) busy += line[busyAt];
    EXPECT_EQ(busy, "10000100"s + "0100");
    // Line 6 of the ZK carries the newer call of its two.
    for (std::size_t i = 0; i < l.lines.size(); ++i) EXPECT_EQ(l.lines[i][busyAt + 1], i == 5 ? '1' : '0') << i;
    const std::string call = l.lines[5].substr(busyAt + 2, kCtiWidth);
    EXPECT_EQ(call, qv::FieldBytes("Иванов", 40) + qv::FieldBytes("200", 40) + qv::FieldBytes("1", 2));
    EXPECT_EQ(l.lines[5].back(), '1');
    // The start type as the service manager says.
    EXPECT_EQ(reply[l.settingsAt], '1');
    std::lock_guard lock(State().serverDataLock);
    EXPECT_TRUE(State().serviceAutostart);
}

TEST_F(LoginInServer, AServiceManagerThatCannotBeAskedGivesNoAutostart) {
    State().serviceAutostart = true;
    State().serviceControl = std::make_unique<FakeServiceControl>(qv::Fail("no bus"));
    const std::string reply = Login("127.0.0.2", "admin", "secret");
    ASSERT_EQ(reply.substr(0, 1), "1");
    EXPECT_EQ(reply[ReadLines(reply, 2).settingsAt], '0');
    std::lock_guard lock(State().serverDataLock);
    EXPECT_FALSE(State().serviceAutostart);
}

TEST_F(LoginInServer, ALoggedInConsoleGetsThePushesOnItsOwnPort) {
    qv::test::FakeConsole console("127.0.0.5", pushPort());
    qv::test::FakeConsole other("127.0.0.6", pushPort());
    ASSERT_EQ(Login("127.0.0.5", "legacy", "clear").substr(0, 1), "1");
    ASSERT_TRUE(State().pushes.Push(PushCode::LineActive, {kZm, "2"}));
    ASSERT_TRUE(console.WaitFor(1));
    const auto messages = console.Messages();
    EXPECT_EQ(messages[0].code, 'b');
    EXPECT_EQ(messages[0].body, qv::FieldBytes(kZm, 30) + qv::FieldBytes("2", 2));
    EXPECT_TRUE(State().pushes.WaitIdle(10s));
    EXPECT_EQ(other.Connections(), 0u) << "a console that did not log in gets nothing";
}

// The service manager is asked just before the recorders' files are read:
// by then the console is registered, so a change after the reading is pushed.
class AskedServiceControl : public qv::platform::ServiceControl {
public:
    explicit AskedServiceControl(std::function<void()> asked) : asked_(std::move(asked)) {}
    qv::Result<bool> IsAutostart() override {
        asked_();
        return false;
    }
    qv::Status SetAutostart(bool) override { return qv::Fail("not asked of the login"); }

private:
    std::function<void()> asked_;
};

TEST_F(LoginInServer, TheConsoleIsRegisteredBeforeTheRecordersAreRead) {
    std::optional<std::string> userWhenRead;
    State().serviceControl =
        std::make_unique<AskedServiceControl>([&] { userWhenRead = State().registry.ConsoleUserOf("127.0.0.5"); });
    ASSERT_EQ(Login("127.0.0.5", "admin", "secret").substr(0, 1), "1");
    EXPECT_EQ(userWhenRead, std::optional<std::string>("admin"));
    // A refused login registers nothing.
    userWhenRead.reset();
    ASSERT_EQ(Login("127.0.0.7", "admin", "wrong"), "0");
    EXPECT_FALSE(State().registry.ConsoleUserOf("127.0.0.7"));
}

TEST_F(LoginInServer, ALegacyClearPasswordIsStoredAsAHashAtTheNextSave) {
    ASSERT_EQ(Login("127.0.0.2", "legacy", "clear").substr(0, 1), "1");
    {
        std::lock_guard lock(State().serverDataLock);
        ASSERT_TRUE(SaveSettings(State()));
    }
    auto saved = qv::ReadSettingsDataFile(DataFolder() / "data");
    ASSERT_TRUE(saved) << saved.error().message;
    const std::string stored = saved->users[1].password;
    EXPECT_TRUE(qv::IsPasswordHash(stored)) << stored;
    EXPECT_TRUE(qv::VerifyPassword(stored, "clear"));
    EXPECT_EQ(Login("127.0.0.2", "legacy", "clear").substr(0, 1), "1");
    EXPECT_EQ(Login("127.0.0.2", "legacy", stored), "0") << "the hash itself is no password";
}

TEST_F(LoginInServer, NoRecordersGiveEmptyListsAndTheFirstUserSeesTheSqlSettings) {
    std::filesystem::remove(DataFolder() / "ZK");
    std::filesystem::remove(DataFolder() / "ZM");
    {
        std::lock_guard lock(State().serverDataLock);
        State().settings.users[0].settings = 0;  // the first user needs no right
        State().sql = {"db.local", false, "quorvox", "pw"};
    }
    const std::string sql = qv::FieldBytes("db.local", 50) + "0" + qv::FieldBytes("quorvox", 50) + qv::FieldBytes("pw", 50);
    const std::string emptySql = qv::FieldBytes("", 50) + "0" + qv::FieldBytes("", 100);
    std::string zeroCounts;
    for (int i = 0; i < 7; ++i) zeroCounts += qv::FieldBytes("0", 10);
    for (const auto& [name, password, shown] :
         {std::tuple{"admin", "secret", true}, std::tuple{"legacy", "clear", false}}) {
        const std::string reply = Login("127.0.0.2", name, password);
        ASSERT_GT(reply.size(), 151u + 70u + 3u);
        EXPECT_TRUE(ReadLines(reply, 2).lines.empty());
        EXPECT_EQ(reply.substr(reply.size() - 151), shown ? sql : emptySql) << name;
        EXPECT_EQ(reply.substr(reply.size() - 151 - 70 - 3, 73), "no\0"s + zeroCounts) << name;
    }
}

TEST(RecordingLine, ZkLinesByPortAndChannel) {
    struct Case {
        std::uint8_t code;
        int index;  // -1: none
    };
    for (const Case& c : {Case{11, 0}, Case{12, 1}, Case{21, 2}, Case{32, 5}, Case{42, 7}, Case{13, -1},
                          Case{51, -1}, Case{1, -1}, Case{0, -1}, Case{10, -1}}) {
        for (std::uint8_t k = 0; k < 8; ++k)
            EXPECT_EQ(IsRecordingLine({kZk, c.code}, qv::SlotFileKind::ZK, kZk, k), k == c.index)
                << int(c.code) << " at " << int(k);
    }
    EXPECT_TRUE(IsRecordingLine({kZm, 3}, qv::SlotFileKind::ZM, kZm, 2));
    EXPECT_FALSE(IsRecordingLine({kZm, 3}, qv::SlotFileKind::ZM, kZm, 3));
    EXPECT_FALSE(IsRecordingLine({kZm, 3}, qv::SlotFileKind::ZM, kZk, 2));
}

}  // namespace
}  // namespace qvhttp::test
