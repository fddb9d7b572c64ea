// The installed qvhttp on a throwaway installation root, with fake consoles
// on 127.0.0.2, .3, ... and a port pair of the test's own (QV_PORT_BASE).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "common/language_table.h"
#include "common/protocol_field.h"
#include "common/raw_recording_name.h"
#include "common/wav_header.h"
#include "common/settings_data_file.h"
#include "platform/process/process.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"
#include "tests/support/proc_view.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using platform::Connection;

// A registered console's address, user and whether the user is active.
struct Console {
    std::string address;
    std::string user;
};

std::string OndataBytes(const std::vector<Console>& consoles) {
    std::string out;
    for (const Console& c : consoles) {
        out.push_back(char(c.address.size()));
        out += c.address;
        out.push_back(char(c.user.size()));
        out += c.user;
    }
    return out;
}

std::string Command(char letter) { return std::string(1, letter) + std::string(1, '\0'); }

class QvHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp"))) << "qvhttp is not built";
        base_ = FreePortBase();
        auto settings = ReadSettingsDataFile(root_.DataFolder() / "data");
        ASSERT_TRUE(settings) << settings.error().message;
        settings->users = {{"admin", "", "", "", 1, 1, 1, 1},
                           {"operator", "", "", "", 1, 0, 0, 0},
                           {"sleeper", "", "", "", 0, 0, 0, 0}};
        ASSERT_TRUE(WriteSettingsDataFile(root_.DataFolder() / "data", *settings));
    }

    void ChangeSettings(const std::function<void(SettingsData&)>& change) {
        auto settings = ReadSettingsDataFile(root_.DataFolder() / "data");
        ASSERT_TRUE(settings);
        change(*settings);
        ASSERT_TRUE(WriteSettingsDataFile(root_.DataFolder() / "data", *settings));
    }

    // Consoles registered before a restart of the modules.
    void RegisterByRestart(const std::vector<Console>& consoles) {
        WriteFileBytes(root_.DataFolder() / "ondata", OndataBytes(consoles));
        WriteFileBytes(root_.DataFolder() / "restart", "");
    }

    ChildProcess Launch() {
        return root_.Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(base_)}, {"QV_IO_TIMEOUT_MS", "1500"}});
    }
    void StartServer() {
        server_ = Launch();
        ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos || !server_.running(); }, 30s))
            << Log();
        ASSERT_TRUE(server_.running()) << ReadFileBytes(root_.root() / "qvhttp.out");
    }

    std::string Log() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }

    // Sends `bytes` from `from` and returns everything the server sends until it closes.
    std::string Request(const std::string& from, const std::string& bytes) {
        auto c = ConnectFrom(from, base_);
        EXPECT_TRUE(c.WriteAll(bytes));
        return ReadUntilClosed(c);
    }

    // A whole LinkTest from `from`, checking the order of the answers.
    void ExpectLinkTest(const std::string& from) {
        auto c = ConnectFrom(from, base_);
        ASSERT_TRUE(c.WriteAll(Command('w') + FieldBytes("first", 30)));
        std::string first(10, '\0');
        ASSERT_TRUE(c.ReadExact(first)) << from;  // before the second field is sent
        EXPECT_EQ(first, FieldBytes("123456789", 10));
        ASSERT_TRUE(c.WriteAll(FieldBytes("second", 20)));
        EXPECT_EQ(ReadUntilClosed(c), FieldBytes("987654321", 10)) << from;
    }

    InstallRoot root_;
    std::uint16_t base_ = 0;
    ChildProcess server_;
};

TEST_F(QvHttpTest, ConsolesOfARestartAnswerTheLinkTestAndOthersAreClosed) {
    RegisterByRestart({{"127.0.0.2", "admin"}, {"127.0.0.3", "operator"}});
    StartServer();
    EXPECT_FALSE(fs::exists(root_.DataFolder() / "restart"));
    ExpectLinkTest("127.0.0.2");
    ExpectLinkTest("127.0.0.3");
    EXPECT_EQ(Request("127.0.0.4", Command('w') + FieldBytes("x", 30)), "");
    EXPECT_NE(Log().find("LinkTest от 127.0.0.4 отклонён: консоль не зарегистрирована"), std::string::npos) << Log();
}

// Live listening through the installed server: a console with the right
// asks for line 5 of a ZS whose recording grows in TempData; its push port
// gets "e", then a block of 16000 bytes at each write: the growth, padded
// with A-law silence, byte for byte. StopListening ends the stream.
TEST_F(QvHttpTest, LiveListeningStreamsEachWriteOfTheLinesRecording) {
    RegisterByRestart({{"127.0.0.2", "admin"}});
    const std::string zs = "KOLVEN_ZS000001";
    const fs::path recording =
        root_.DataFolder() / "TempData" / FormatRawRecordingName('3', {17, 3, 2024, 9, 15, 0}, zs, 5);
    std::string audio(60000, '\0');
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>((i * 2654435761u) >> 24);
    const auto header = AlawWavHeader(0);
    WriteFileBytes(recording, std::string(header.begin(), header.end()) + audio.substr(0, 20000));
    auto append = [&](const std::string& bytes) {
        std::ofstream out(recording, std::ios::binary | std::ios::app);
        out << bytes;
    };

    auto listener = platform::Listener::Listen("127.0.0.2", static_cast<std::uint16_t>(base_ + 1));
    ASSERT_TRUE(listener) << listener.error().message;
    auto accepted = std::async(std::launch::async, [&] { return listener->Accept(); });
    StartServer();
    auto request = ConnectFrom("127.0.0.2", base_);
    ASSERT_TRUE(request.WriteAll(Command('l') + FieldBytes(zs + "5", 30)));
    ASSERT_EQ(accepted.wait_for(30s), std::future_status::ready) << Log();
    auto stream = accepted.get();
    ASSERT_TRUE(stream) << stream.error().message;
    ASSERT_TRUE(stream->SetTimeouts(20s, 20s));
    std::string code(2, '\0');
    ASSERT_TRUE(stream->ReadExact(code)) << Log();
    EXPECT_EQ(code, std::string("e\0", 2));

    auto block = [&] {
        std::string b(16000, '\0');
        return stream->ReadExact(b) ? b : std::string();
    };
    append(audio.substr(20000, 16000));
    EXPECT_TRUE(block() == audio.substr(20000, 16000)) << "the first block: the file's last 16000 bytes";
    append(audio.substr(36000, 5000));
    EXPECT_TRUE(block() == audio.substr(36000, 5000) + std::string(11000, '\xD5')) << "the growth, padded";
    append(audio.substr(41000, 16000));
    EXPECT_TRUE(block() == audio.substr(41000, 16000));

    EXPECT_EQ(Request("127.0.0.2", Command('s')), "1");
    EXPECT_EQ(ReadUntilClosed(*stream, 20s), "") << "the stream ends with StopListening";
    listener->Shutdown();
}

TEST_F(QvHttpTest, WithoutTheRestartFlagNoConsoleIsRegistered) {
    WriteFileBytes(root_.DataFolder() / "ondata", OndataBytes({{"127.0.0.2", "admin"}}));
    StartServer();
    EXPECT_EQ(Request("127.0.0.2", Command('w') + FieldBytes("x", 30)), "");
}

TEST_F(QvHttpTest, BadRequestsAndBrokenClientsLeaveTheServerServing) {
    RegisterByRestart({{"127.0.0.2", "admin"}, {"127.0.0.3", "operator"}});
    StartServer();
    // An unlisted letter, an empty command field, a command not served.
    for (const std::string& bytes : {Command('Q'), std::string(2, '\0'), Command('t') + "more"})
        EXPECT_EQ(Request("127.0.0.2", bytes), "");
    // Only the first character counts.
    {
        auto c = ConnectFrom("127.0.0.2", base_);
        ASSERT_TRUE(c.WriteAll("wX" + FieldBytes("", 30) + FieldBytes("", 20)));
        EXPECT_EQ(ReadUntilClosed(c), FieldBytes("123456789", 10) + FieldBytes("987654321", 10));
    }

    // A client that stops after one byte holds no lock: others are served
    // meanwhile, and it is dropped after the time-out.
    auto stalled = ConnectFrom("127.0.0.3", base_);
    ASSERT_TRUE(stalled.WriteAll("w"));
    const auto start = std::chrono::steady_clock::now();
    ExpectLinkTest("127.0.0.2");
    EXPECT_EQ(ReadUntilClosed(stalled, 20s), "");
    const auto held = std::chrono::steady_clock::now() - start;
    EXPECT_GE(held, 1s);
    EXPECT_LT(held, 10s);

    // Clients that leave while the server writes its answers: closed at once
    // (the server's first answer meets a closed socket, its second one a
    // reset connection) or reset. No SIGPIPE.
    const std::size_t sockets = qv::test::OpenSockets(server_.pid());
    for (int i = 0; i < 20; ++i) {
        auto c = ConnectFrom("127.0.0.2", base_);
        ASSERT_TRUE(c.WriteAll(Command('w') + FieldBytes("", 30) + FieldBytes("", 20)));
        if (i % 2) {
            const linger reset{1, 0};
            ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        c.Close();
    }
    // Each taken and served to its end: none waits to be accepted or closed,
    // and the server holds no more sockets than before.
    EXPECT_TRUE(WaitUntil(
        [&] { return qv::test::ConnectionsToBeClosed(base_) == 0 && qv::test::OpenSockets(server_.pid()) <= sockets; },
        20s));
    ExpectLinkTest("127.0.0.3");
    EXPECT_TRUE(server_.running());
}

TEST_F(QvHttpTest, ARequestSentDuringStartUpIsAnsweredOnlyAfterIt) {
    RegisterByRestart({{"127.0.0.2", "admin"}});
    // Start-up reads `sql server.ini` second; as a pipe it holds start-up
    // until the test writes it.
    const fs::path ini = root_.DataFolder() / "sql server.ini";
    fs::remove(ini);
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    server_ = Launch();
    std::optional<Connection> c;
    ASSERT_TRUE(WaitUntil([&] {
        auto attempt = Connection::Connect("127.0.0.1", base_, 1s, "127.0.0.2");
        if (attempt) c = std::move(*attempt);
        return c.has_value();
    }, 30s)) << "the request port listens from the start";
    ASSERT_TRUE(c->SetTimeouts(20s, 20s));
    ASSERT_TRUE(c->WriteAll(Command('w') + FieldBytes("", 30)));

    // Nothing comes back while start-up waits.
    ASSERT_TRUE(c->SetTimeouts(700ms, 700ms));
    char byte;
    auto early = c->ReadSome({&byte, 1});
    EXPECT_FALSE(early) << "answered before start-up ended";
    EXPECT_TRUE(fs::exists(root_.DataFolder() / "restart")) << "start-up has not gone past its second step";

    {
        std::ofstream writer(ini, std::ios::binary);
        writer << "servername = \r\nwindows authorization = false\r\nuser = \r\npassword = \r\n";
    }
    ASSERT_TRUE(c->SetTimeouts(20s, 20s));
    std::string first(10, '\0');
    ASSERT_TRUE(c->ReadExact(first));
    EXPECT_EQ(first, FieldBytes("123456789", 10));
    EXPECT_FALSE(fs::exists(root_.DataFolder() / "restart"));
}

TEST_F(QvHttpTest, LogoutRemovesTheConsoleAndTheLastOneDeletesOndata) {
    RegisterByRestart({{"127.0.0.2", "admin"}, {"127.0.0.3", "operator"}});
    StartServer();
    EXPECT_EQ(Request("127.0.0.2", Command('j')), "");
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / "ondata"), OndataBytes({{"127.0.0.3", "operator"}}));
    EXPECT_EQ(Request("127.0.0.2", Command('w') + FieldBytes("", 30)), "") << "no longer registered";
    EXPECT_EQ(Request("127.0.0.3", Command('j')), "");
    EXPECT_FALSE(fs::exists(root_.DataFolder() / "ondata"));
}

TEST_F(QvHttpTest, AConsoleWhoseUserIsGoneOrInactiveIsRefusedButMayLogOut) {
    RegisterByRestart({{"127.0.0.2", "ghost"}, {"127.0.0.3", "sleeper"}, {"127.0.0.5", "admin"}});
    StartServer();
    EXPECT_EQ(Request("127.0.0.2", Command('w') + FieldBytes("", 30)), "");
    EXPECT_EQ(Request("127.0.0.3", Command('w') + FieldBytes("", 30)), "");
    EXPECT_NE(Log().find("пользователя ghost нет в списке"), std::string::npos) << Log();
    EXPECT_NE(Log().find("пользователь sleeper не активен"), std::string::npos) << Log();
    EXPECT_EQ(Request("127.0.0.2", Command('j')), "");
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / "ondata"),
              OndataBytes({{"127.0.0.3", "sleeper"}, {"127.0.0.5", "admin"}}));
}

TEST_F(QvHttpTest, NumberSourceThreeStartsQvctiOnceAndTheServerEndsItOnSigterm) {
    ChangeSettings([](SettingsData& s) { s.numberSource = 3; });
    const fs::path script = root_.root() / "qvcti.stub";
    WriteFileBytes(script, "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/qvcti.started\"\nexec sleep 1000\n");
    root_.InstallProgram(script, root_.HttpFolder(), "qvcti");
    StartServer();
    const fs::path started = root_.HttpFolder() / "qvcti.started";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(started); }, 20s));
    // Start-up has finished (the log says so) and started one child.
    ASSERT_TRUE(WaitUntil([&] { return qv::test::ChildrenOf(server_.pid()).size() == 1; }, 20s));
    std::istringstream pids(ReadFileBytes(started));
    pid_t pid = 0;
    int count = 0;
    for (pid_t p; pids >> p; ++count) pid = p;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(server_.Stop(20s), 0);
    EXPECT_FALSE(platform::ProcessAlive(pid));
}

TEST_F(QvHttpTest, ARestartFlagStillThereAtTheEndOfStartUpStartsNoQvcti) {
    ChangeSettings([](SettingsData& s) { s.numberSource = 3; });
    const fs::path script = root_.root() / "qvcti.stub";
    WriteFileBytes(script, "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/qvcti.started\"\nexec sleep 1000\n");
    root_.InstallProgram(script, root_.HttpFolder(), "qvcti");
    WriteFileBytes(root_.DataFolder() / "ondata", OndataBytes({{"127.0.0.2", "admin"}}));
    // A flag that cannot be deleted (a folder with a file in it) is still
    // there when start-up ends, as after a module restart during start-up.
    fs::create_directories(root_.DataFolder() / "restart" / "held");
    StartServer();
    ExpectLinkTest("127.0.0.2");  // the registry was reloaded all the same
    EXPECT_FALSE(fs::exists(root_.HttpFolder() / "qvcti.started"));
}

TEST_F(QvHttpTest, SigtermEndsTheServerAndASecondOneOfTheInstallationExitsWithALogLine) {
    StartServer();
    ChildProcess second = Launch();
    EXPECT_EQ(second.Wait(20s), 1);
    EXPECT_NE(Log().find("QVHttp уже запущен в этой установке, второй экземпляр не запускается"), std::string::npos)
        << Log();
    EXPECT_TRUE(server_.running()) << "the first one goes on";
    EXPECT_EQ(server_.Stop(20s), 0);
}

TEST_F(QvHttpTest, TheServiceStartsTheServerAndStopsItOnSigterm) {
    RegisterByRestart({{"127.0.0.2", "admin"}});  // the service keeps `ondata` with the flag
    ChildProcess service = root_.Start("qvservice", {}, {{"QV_PORT_BASE", std::to_string(base_)}});
    ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos; }, 60s))
        << ReadFileBytes(root_.DataFolder() / "QVService.log");
    ExpectLinkTest("127.0.0.2");
    EXPECT_EQ(service.Stop(60s), 0);
    const std::string serviceLog = ReadFileBytes(root_.DataFolder() / "QVService.log");
    EXPECT_NE(serviceLog.find("QVHttp завершился"), std::string::npos) << serviceLog;
    EXPECT_TRUE(platform::FindProcessesByExe(fs::canonical(root_.Program("qvhttp")).string()).empty());
}

TEST_F(QvHttpTest, QvsetupCreatesTheLanguageStoreWithTheBuiltInTextsAndKeepsIt) {
    const fs::path db = root_.DataFolder() / "Language.db";
    auto table = ReadLanguageTable(db);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(table->names, std::vector<std::string>{"Русский"});
    ASSERT_EQ(table->texts.size(), kLanguageTextCount);
    for (std::size_t i = 0; i < kLanguageTextCount; ++i) EXPECT_EQ(table->texts[i], kBuiltInTexts[i]);
    const auto before = fs::last_write_time(db);
    ASSERT_EQ(root_.RunSetup(), 0);
    EXPECT_EQ(fs::last_write_time(db), before) << "a second run keeps the store";
}

}  // namespace
}  // namespace qv::test
