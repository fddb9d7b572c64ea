// The installed qvhttp under misuse from the network: connection floods and
// trickling clients from one address, password guessing, forged log lines,
// a console that acknowledges its pushes late, and the SQL password a saved
// page leaves in `sql server.ini`.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/number_event_file.h"
#include "common/password.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "common/sql_password.h"
#include "common/sql_server_ini.h"
#include "tests/manager/fixtures.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using platform::Connection;

const std::string kZm = "KOLVEN_0M000005";

std::string Command(char letter) { return std::string(1, letter) + std::string(1, '\0'); }
std::string LoginBytes(const std::string& name, const std::string& password) {
    return Command('a') + FieldBytes(name, 100) + FieldBytes(password, 100);
}
std::string LinkTestBytes() { return Command('w') + FieldBytes("", 30) + FieldBytes("", 20); }
const std::string kLinkTestReply = FieldBytes("123456789", 10) + FieldBytes("987654321", 10);

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class MisuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp"))) << "qvhttp is not built";
        base_ = FreePortBase();
        fs::create_directories(root_.TempData());
        qvtest::InstallRecorder(root_.DataFolder(), kZm, 0, {{0, "Склад"}});
        auto hash = HashPassword("admin pw");
        ASSERT_TRUE(hash);
        qvtest::WriteSettings(root_.DataFolder(), [&](SettingsData& s) {
            s.users = {{"admin", *hash, "", "", 1, 1, 1, 1}, {"operator", "", "", "", 1, 0, 0, 0}};
        });
        // 127.0.0.2 and 127.0.0.3 are registered consoles of the last run.
        std::string ondata;
        for (const auto& [address, user] : {std::pair{"127.0.0.2", "admin"}, std::pair{"127.0.0.3", "operator"}}) {
            ondata += char(std::string(address).size()) + std::string(address) + char(std::string(user).size()) + user;
        }
        WriteFileBytes(root_.DataFolder() / "ondata", ondata);
        WriteFileBytes(root_.DataFolder() / "restart", "");
        const fs::path systemctl = root_.root() / "systemctl.stub";
        WriteFileBytes(systemctl, "#!/bin/sh\nexit 0\n");
        systemctl_ = root_.InstallProgram(systemctl, root_.root(), "systemctl");
    }

    void StartServer() {
        server_ = root_.Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(base_)}, {"QV_SYSTEMCTL", systemctl_.string()}});
        ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos || !server_.running(); }, 30s))
            << Log();
        ASSERT_TRUE(server_.running());
    }

    std::string Request(const std::string& from, const std::string& bytes) {
        auto c = ConnectFrom(from, base_);
        EXPECT_TRUE(c.WriteAll(bytes));
        return ReadUntilClosed(c, 30s);
    }
    // The reply and how long it took from the connect to the server's close.
    std::pair<std::string, std::chrono::milliseconds> TimedRequest(const std::string& from, const std::string& bytes) {
        const auto start = std::chrono::steady_clock::now();
        std::string reply = Request(from, bytes);
        return {reply, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
    }

    std::string Log() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }
    std::uint16_t PushPort() const { return static_cast<std::uint16_t>(base_ + 1); }
    void Drop(const std::string& name) {
        const fs::path temporary = root_.root() / ("." + name);
        WriteFileBytes(temporary, std::string(1, '\0'));
        fs::rename(temporary, root_.HttpFolder() / name);
    }

    InstallRoot root_;
    fs::path systemctl_;
    std::uint16_t base_ = 0;
    ChildProcess server_;
};

TEST_F(MisuseTest, AFloodOfIdleAndTricklingConnectionsLeavesTheConsolesServed) {
    StartServer();
    const std::string flooder = "127.0.0.50";
    std::vector<Connection> idle, trickling;
    for (int i = 0; i < 300; ++i) idle.push_back(ConnectFrom(flooder, base_));
    for (int i = 0; i < 256; ++i) trickling.push_back(ConnectFrom(flooder, base_));
    std::atomic<bool> stop{false};
    std::jthread trickle([&] {
        // A login a byte a second on every trickling connection.
        while (!stop) {
            for (Connection& c : trickling) (void)c.WriteAll("a");
            (void)WaitUntil([&] { return stop.load(); }, 1s);
        }
    });

    // All but sixteen are closed by the server at once.
    auto closed = [&] {
        std::size_t n = 0;
        for (auto* group : {&idle, &trickling})
            for (const Connection& c : *group) n += c.ProbeState().peerClosed ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(WaitUntil([&] { return closed() >= 556 - 16; }, 8s)) << closed() << " closed";
    EXPECT_LT(closed(), 556u) << "the first sixteen are served";

    // A registered console's link test and a login from another computer
    // are answered at once.
    const auto [link, linkTook] = TimedRequest("127.0.0.2", LinkTestBytes());
    EXPECT_EQ(link, kLinkTestReply);
    EXPECT_LT(linkTook, 1000ms);
    const auto [login, loginTook] = TimedRequest("127.0.0.4", LoginBytes("admin", "admin pw"));
    EXPECT_EQ(login.substr(0, 1), "1");
    EXPECT_LT(loginTook, 1000ms);

    // The sixteen that were served end 10 s after their accept, whatever trickles in.
    EXPECT_TRUE(WaitUntil([&] { return closed() == 556; }, 20s)) << closed() << " closed";
    stop = true;
    const std::string log = Log();
    EXPECT_EQ(Count(log, " Соединение с адреса 127.0.0.50 закрыто сразу: уже 16 соединений с этого адреса"), 1u) << log;
    EXPECT_LE(Count(log, "от 127.0.0.50"), 2u) << "each reason once a minute\n" << log;
}

TEST_F(MisuseTest, GuessesAreLoggedAndTheSixthWithinAMinuteIsRefusedUnverified) {
    StartServer();
    const std::string guesser = "127.0.0.40";
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(Request(guesser, LoginBytes("admin", "guess-" + std::to_string(i))), "0") << i;
    // The sixth, even with the right password, gets "0" without a verification.
    const auto [sixth, took] = TimedRequest(guesser, LoginBytes("admin", "admin pw"));
    EXPECT_EQ(sixth, "0");
    EXPECT_FALSE(Request(guesser, LinkTestBytes()) == kLinkTestReply) << "not registered";
    // Another address is not locked out.
    EXPECT_EQ(Request("127.0.0.41", LoginBytes("admin", "admin pw")).substr(0, 1), "1");

    const std::string log = Log();
    EXPECT_EQ(Count(log, " Вход не выполнен: неверное имя или пароль, пользователь \"admin\", адрес 127.0.0.40\n"), 5u)
        << log;
    EXPECT_EQ(Count(log, " Адрес 127.0.0.40: 5 неудачных входов за минуту, входы с него отклоняются без проверки"), 1u)
        << log;
    EXPECT_EQ(Count(log, " Вход пользователя \"admin\" с адреса 127.0.0.40 отклонён без проверки"), 1u) << log;
    EXPECT_EQ(log.find("guess-"), std::string::npos) << "passwords are never logged";
    EXPECT_EQ(log.find("admin pw"), std::string::npos) << "passwords are never logged";
}

TEST_F(MisuseTest, ANameWithALineBreakCannotForgeALogLine) {
    StartServer();
    EXPECT_EQ(Request("127.0.0.42", LoginBytes("x\n01.01.2020 00:00:00 Вход выполнен\r\x1b[2J", "p")), "0");
    const std::string log = Log();
    EXPECT_NE(log.find("пользователь \"x\\n01.01.2020 00:00:00 Вход выполнен\\r\\x1B[2J\", адрес 127.0.0.42"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\n01.01.2020"), std::string::npos) << log;
}

TEST_F(MisuseTest, AnUnknownNameCostsWhatAWrongPasswordCosts) {
    StartServer();
    // Each guess from an address of its own, so that none is locked out.
    std::vector<std::chrono::milliseconds> unknown, wrong;
    for (int i = 0; i < 15; ++i) {
        auto [u, ut] = TimedRequest("127.0.1." + std::to_string(2 * i + 1), LoginBytes("nobody" + std::to_string(i), "x"));
        auto [w, wt] = TimedRequest("127.0.1." + std::to_string(2 * i + 2), LoginBytes("admin", "x"));
        EXPECT_EQ(u, "0");
        EXPECT_EQ(w, "0");
        unknown.push_back(ut);
        wrong.push_back(wt);
    }
    auto median = [](std::vector<std::chrono::milliseconds> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto mu = median(unknown), mw = median(wrong);
    EXPECT_LE(mu, mw * 2) << mu.count() << " ms unknown, " << mw.count() << " ms wrong password";
    EXPECT_LE(mw, mu * 2) << mu.count() << " ms unknown, " << mw.count() << " ms wrong password";
}

TEST_F(MisuseTest, AConsoleThatAcknowledgesLateGetsARingsEndWithinTenSeconds) {
    FakeConsole slow("127.0.0.2", PushPort(), FakeConsole::Mode::Acknowledge, {}, 6s);
    FakeConsole fast("127.0.0.3", PushPort());
    StartServer();
    Drop(NumberEventFileName(NumberEventKind::Ring, kZm, 0, 1));
    // Twelve beats to the fast console, a second apart: the slow one has a
    // queue of them meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return fast.Messages().size() >= 12; }, 40s)) << fast.Messages().size();
    Drop(NumberEventFileName(NumberEventKind::LineEnd, kZm, 0, 2));
    const auto end = std::chrono::steady_clock::now();
    const std::string free = FieldBytes("1", 2) + FieldBytes(kZm, 30) + FieldBytes("1", 2);
    auto gotEnd = [&](FakeConsole& console) {
        auto m = console.Messages();
        return !m.empty() && m.back().code == 'd' && m.back().body == free;
    };
    ASSERT_TRUE(WaitUntil([&] { return gotEnd(slow); }, 20s)) << slow.Messages().size() << " messages";
    EXPECT_LT(std::chrono::steady_clock::now() - end, 10s);

    // The fast console got every beat, b and d "0" in turn, then the end.
    ASSERT_TRUE(WaitUntil([&] { return gotEnd(fast); }, 10s));
    const auto beats = fast.Messages();
    ASSERT_GE(beats.size(), 11u);
    for (std::size_t i = 0; i + 1 < beats.size(); ++i)
        EXPECT_EQ(beats[i].code, i % 2 == 0 ? 'b' : 'd') << i;
    EXPECT_LT(slow.Messages().size(), beats.size());
}

TEST_F(MisuseTest, AnOldClearSqlPasswordStillWorksAndOnlyTheSettingsRightSeesIt) {
    // An older installation's clear value, and no key file yet. (A saved
    // page protects it: AdminTest.AFullRequestWritesTheIni...)
    ASSERT_TRUE(WriteSqlServerIni(root_.DataFolder() / "sql server.ini", {"sqlhost", false, "sa", "old=clear"}));
    StartServer();
    const std::string dump = Request("127.0.0.5", LoginBytes("admin", "admin pw"));
    ASSERT_GT(dump.size(), 151u);
    EXPECT_EQ(dump.substr(dump.size() - 151),
              FieldBytes("sqlhost", 50) + FieldBytes("0", 1) + FieldBytes("sa", 50) + FieldBytes("old=clear", 50));
    // A user without the settings right sees the flag "0" and nothing else.
    const std::string other = Request("127.0.0.6", LoginBytes("operator", ""));
    ASSERT_GT(other.size(), 151u);
    EXPECT_EQ(other.substr(other.size() - 151), FieldBytes("", 50) + FieldBytes("0", 1) + FieldBytes("", 100));
    EXPECT_EQ(Log().find("old=clear"), std::string::npos);
}

}  // namespace
}  // namespace qv::test
