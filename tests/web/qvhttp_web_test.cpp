// The web interface of the installed qvhttp over loopback: the login page,
// logins and sessions, the query form, the lines page of a slot-file fixture
// and the status text of a busy line, byte for byte; static files; and bad
// input of every kind, after which the server still serves.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>

#include "common/cti_event_file.h"
#include "common/device_slot_file.h"
#include "common/raw_recording_name.h"
#include "platform/fs/file_ops.h"
#include "platform/net/connection.h"
#include "tests/support/command_output.h"
#include "tests/web/golden_pages.h"
#include "tests/web/web_fixture.h"

namespace qv::test {
namespace {

constexpr const char* kZs = "KOLVEN_ZS001234";
constexpr const char* kZm = "KOLVEN_ZM005432";
constexpr const char* kZk = "KOLVEN_ZK001111";

std::string Today() { return FormatDate(LocalTime(std::time(nullptr))); }

TEST_F(WebTest, LoginPageLoginsAndSessions) {
    StartServer();
    // The start page without a cookie: the login page for "Administrator".
    HttpReply start = Get("/");
    EXPECT_EQ(start.status, 200);
    EXPECT_EQ(start.body, PageBytes(GoldenLoginPage("Administrator")));
    EXPECT_EQ(start.Header("content-type"), "text/html");
    EXPECT_EQ(start.Header("connection"), "close");
    EXPECT_FALSE(start.Header("server"));
    EXPECT_FALSE(start.SessionCookie());
    HttpRequest head;
    head.method = "HEAD";
    const HttpReply headReply = Send(web_, head);
    EXPECT_EQ(headReply.status, 200);
    EXPECT_EQ(headReply.body, "");
    EXPECT_EQ(headReply.Header("content-length"), std::to_string(start.body.size()));
    EXPECT_NE(Log().find(" Веб-интерфейс: порт " + std::to_string(web_)), std::string::npos) << Log();
    // The listening socket's backlog (ss shows it as Send-Q).
    std::istringstream listening(CommandOutput("ss -Hltn 'sport = :" + std::to_string(web_) + "'"));
    std::string state;
    int queued = -1, backlog = -1;
    listening >> state >> queued >> backlog;
    EXPECT_EQ(state, "LISTEN");
    EXPECT_EQ(backlog, 128);
    // Pages of a session without one: the empty reply.
    for (const char* document : {"/lines", "/test.php", "/new", "/ln.js", "/exit", "/records/1", "/opened"}) {
        const HttpReply r = Get(document);
        EXPECT_EQ(r.status, 200) << document;
        EXPECT_EQ(r.body, "") << document;
    }

    // A wrong password, an inactive user, an unknown name: after a second,
    // the login page with its user field emptied, and no cookie.
    for (const char* body : {"login=admin&password=wrong&submit=x", "login=sleeper&password=sl+pw&submit=x",
                             "login=nobody&password=op+pw&submit=x"}) {
        const HttpReply failed = Post("/", body);
        EXPECT_GE(failed.elapsed, 1000ms) << body;
        EXPECT_EQ(failed.body, PageBytes(GoldenLoginPage(""))) << body;
        EXPECT_FALSE(failed.SessionCookie()) << body;
    }

    // Three parameters on any document are a login, cut by position: the
    // names are not looked at.
    const HttpReply positional = Get("/anything?zzzzz=admin&qqqqqqqq=admin+pw&s=1");
    ASSERT_TRUE(positional.SessionCookie());
    const std::string first = *positional.SessionCookie();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}"))) << first;
    auto cookieLine = positional.Header("set-cookie");
    EXPECT_EQ(cookieLine, "websession=" + first + "; Path=/; HttpOnly; SameSite=Lax");
    EXPECT_NE(PageText(positional.body).find("<a href = '/exit'>ВЫЙТИ </a>"), std::string::npos);

    // A second browser behind the same address: its own key; its /exit
    // leaves the first logged in.
    const std::string second = Login("operator", "op+pw");
    EXPECT_NE(second, first);
    const HttpReply exit = Get("/exit", second, "127.0.0.1", "qv.example:5519");
    EXPECT_EQ(exit.body, "<script type = 'text/javascript'>document.location.href = 'http://qv.example:5519' </script>");
    EXPECT_EQ(Get("/lines", second).body, "");
    EXPECT_NE(Get("/lines", first).body, "");

    // The query form offers today's whole day until a query is stored; a
    // stored query comes back escaped.
    EXPECT_EQ(Get("/new", first).body,
              PageBytes(GoldenQueryForm(Today() + " 00:00:00", Today() + " 23:59:59", "", "", "")));
    const HttpReply query =
        Get("/new?date1=01.02.2026+10%3A00%3A00&date2=28.02.2026+23:59:59&lines=%3Cscript%3E&ext=%27%22&number=12%263",
            first);
    EXPECT_EQ(query.status, 200);
    EXPECT_EQ(Get("/new", first).body, PageBytes(GoldenQueryForm("01.02.2026 10:00:00", "28.02.2026 23:59:59",
                                                                 "&lt;script&gt;", "&#39;&quot;", "12&amp;3")));

    // A new login from a browser with a session: a new key (the old one
    // finds nothing any more), the stored query forgotten.
    const std::string renewed = Login("admin", "admin+pw", first);
    EXPECT_NE(renewed, first);
    EXPECT_EQ(Get("/lines", first).body, "");
    EXPECT_EQ(Get("/new", renewed).body,
              PageBytes(GoldenQueryForm(Today() + " 00:00:00", Today() + " 23:59:59", "", "", "")));

    // A page number that is no integer fails the request; the next one is
    // served at once.
    const HttpReply letters = Get("/records/1x", renewed);
    EXPECT_EQ(letters.status, 500);
    const HttpReply next = Get("/", renewed);
    EXPECT_EQ(next.status, 200);
    EXPECT_LT(next.elapsed, 1000ms);
    EXPECT_EQ(next.body, PageBytes(GoldenLoginPage("Administrator")));

    // The status text and its charset.
    const HttpReply status = Get("/test.php", renewed);
    EXPECT_EQ(status.Header("content-type"), "text/html; charset=windows-1251");
    EXPECT_EQ(status.body, "<?php?>");
}

TEST_F(WebTest, AWebPortInUseIsLoggedAndTheConsolesAreStillServed) {
    auto taken = platform::Listener::Listen("0.0.0.0", web_);
    ASSERT_TRUE(taken) << taken.error().message;
    server_ = root_.Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(base_)}});
    ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos || !server_.running(); }, 30s));
    EXPECT_TRUE(server_.running());
    EXPECT_NE(Log().find(" Веб-интерфейс не запущен: cannot listen on web port " + std::to_string(web_)), std::string::npos)
        << Log();
    // A console still logs in on the request port.
    auto field = [](std::string text, std::size_t width) {
        text.resize(width, '\0');
        return text;
    };
    auto console = ConnectFrom("127.0.0.1", base_);
    ASSERT_TRUE(console.WriteAll(std::string("a\0", 2) + field("operator", 100) + field("op pw", 100)));
    std::string answer(1, '\0');
    ASSERT_TRUE(console.ReadExact(answer));
    EXPECT_EQ(answer, "1");
}

TEST_F(WebTest, ConsoleAndWebLoginFailuresOfAnAddressCountTogether) {
    StartServer();
    auto consoleLogin = [&](const std::string& from, const std::string& password) {
        auto field = [](std::string text, std::size_t width) {
            text.resize(width, '\0');
            return text;
        };
        auto console = ConnectFrom(from, base_);
        EXPECT_TRUE(console.WriteAll(std::string("a\0", 2) + field("operator", 100) + field(password, 100)));
        std::string answer(1, '\0');
        EXPECT_TRUE(console.ReadExact(answer));
        return answer;
    };
    // Three failures at the console and two on the web page from one address
    // are the five that lock it out, for both.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(consoleLogin("127.0.0.3", "wrong"), "0");
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(Post("/", "login=operator&password=wrong&submit=x", "", "127.0.0.3").SessionCookie());
    const HttpReply locked = Post("/", "login=operator&password=op+pw&submit=x", "", "127.0.0.3");
    EXPECT_FALSE(locked.SessionCookie()) << "the right password, but the address is locked out";
    EXPECT_EQ(locked.body, PageBytes(GoldenLoginPage("")));
    EXPECT_EQ(consoleLogin("127.0.0.3", "op pw"), "0");
    // Another address is not touched.
    EXPECT_FALSE(Login("operator", "op+pw", "", "127.0.0.4").empty());
    EXPECT_EQ(consoleLogin("127.0.0.4", "op pw"), "1");
}

TEST_F(WebTest, SetupSuppliesResAndKeepsTheInstallationsOwnFiles) {
    const fs::path res = root_.DataFolder() / "res";
    for (const char* file : {"ln.js", "kolven.bmp", "play.bmp", "pause.bmp", "2rec.bmp", "3rec.bmp"}) {
        const std::string built = ReadFileBytes(SourcePath("server/web/res/" + std::string(file)));
        ASSERT_FALSE(built.empty()) << file;
        EXPECT_EQ(ReadFileBytes(res / file), built) << file;
    }
    EXPECT_FALSE(fs::exists(res / "draw_pictures.py")) << "the drawing script is no asset";
    // jQuery is the system's (libjs-jquery), built in as a file of its own.
    const std::string jquery = ReadFileBytes("/usr/share/javascript/jquery/jquery.min.js");
    ASSERT_FALSE(jquery.empty());
    EXPECT_EQ(ReadFileBytes(res / "jquery.min.js"), jquery);
    EXPECT_FALSE(fs::is_symlink(res / "jquery.min.js"));
    EXPECT_FALSE(fs::is_symlink(SourcePath("server/web/res/jquery.min.js"))) << "no link into the system is committed";
    WriteFileBytes(res / "ln.js", "// this installation's own script\n");
    fs::remove(res / "play.bmp");
    ASSERT_EQ(root_.RunSetup(), 0);
    EXPECT_EQ(ReadFileBytes(res / "ln.js"), "// this installation's own script\n");
    EXPECT_EQ(ReadFileBytes(res / "play.bmp"), ReadFileBytes(SourcePath("server/web/res/play.bmp")));
}

TEST_F(WebTest, StaticFilesOfResWithTheirTypes) {
    // Files an installation may add: sent with the types of the table.
    WriteFileBytes(root_.DataFolder() / "res" / "jplayer.pink.flag.jpg", std::string("\xFF\xD8\xFF\xE0jpeg", 8));
    WriteFileBytes(root_.DataFolder() / "res" / "jplayer.pink.flag.css", "div {color: red}");
    StartServer();
    const std::string key = Login("operator", "op+pw");
    struct Case {
        std::string document;
        std::string file;  // below res; empty: the empty reply
        std::string type;
    };
    const std::vector<Case> cases = {
        {"/ln.js", "ln.js", "text/html"},
        {"/kolven.bmp", "kolven.bmp", "text/html"},
        {"/play.bmp", "play.bmp", "text/html"},
        {"/pause.bmp", "pause.bmp", "text/html"},
        {"/2rec.bmp", "2rec.bmp", "text/html"},
        {"/3rec.bmp", "3rec.bmp", "text/html"},
        {"/jplayer.pink.flag.jpg", "jplayer.pink.flag.jpg", "image/jpeg"},
        {"/jplayer.pink.flag.css", "jplayer.pink.flag.css", "text/css"},
        {"/rec.js", "rec.js", "text/html"},
        {"/jquery.min.js", "jquery.min.js", "text/html"},
        {"/jquery.jplayer.min.js", "jPlayer/jquery.jplayer.min.js", "text/html"},
        {"/jquery-ui.css", "", "text/html"},
        {"/jquery-1.9.1.js", "", "text/html"},
        {"/timepicker-addon.js", "", "text/html"},
        {"/online/Sales", "", "text/html"},
        {"/LN.JS", "", "text/html"},
        {"/res/ln.js", "", "text/html"},
    };
    for (const Case& c : cases) {
        const HttpReply r = Get(c.document, key);
        EXPECT_EQ(r.status, 200) << c.document;
        EXPECT_EQ(r.Header("content-type"), c.type) << c.document;
        EXPECT_EQ(r.body, c.file.empty() ? "" : ReadFileBytes(root_.DataFolder() / "res" / c.file)) << c.document;
        if (!c.file.empty()) {
            EXPECT_FALSE(r.body.empty()) << c.document;
        }
    }
    // A file of the table that the installation lacks fails the request.
    fs::remove(root_.DataFolder() / "res" / "rec.js");
    const HttpReply missing = Get("/rec.js", key);
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(Get("/ln.js").body, "") << "no static files without a session";
}

TEST_F(WebTest, LinesPageOfAZsZmZkFixture) {
    qvtest::InstallRecorder(root_.DataFolder(), kZs, 1, {{0, "Sales 1"}, {2, "Склад"}, {29, "Last line 30"}});
    qvtest::InstallRecorder(root_.DataFolder(), kZm, 3, {{0, "Dock"}, {1, "Dock 2"}, {2, "Dock 3"}, {3, "Dock 4"}});
    qvtest::InstallRecorder(root_.DataFolder(), kZk, 0,
                            {{0, "K1"}, {1, "<b>\"x'&"}, {2, "Kassa 3"}, {3, "K4"}, {4, "K5"}, {5, "K6"}, {6, "K7"}, {7, "K8"}});
    {
        // A name shorter than its field ends at its zero byte.
        auto zm = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZM, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zm);
        ASSERT_TRUE(zm->Write(3, SlotField::LineName, 3, std::string("Dock 4\0zzzzzzzzz", 16)));
    }
    StartServer();
    const std::string key = Login("%C8%E2%E0%ED+%3Cb%3E%26%27%22", "iv+pw");  // "Иван <b>&'\""

    const std::string host = "qv.example:5519";
    auto rows = [&](const std::string& hostName, const std::string& hostArgument) {
        std::vector<GoldenRow> out;
        // The one name with markup in it is given escaped.
        auto add = [&](const std::string& name, const std::string& address, int port) {
            const std::string trimmed(TrimBlanks(name));
            const std::string id = trimmed == "<b>\"x'&" ? "&lt;b&gt;&quot;x&#39;&amp;" : trimmed;
            std::string cell;
            if (!trimmed.empty()) cell = id + name.substr(trimmed.size());
            out.push_back({id, cell, port, "http://" + hostName + ":8800/online/" + address, hostArgument});
        };
        for (int i = 0; i < 30; ++i) {
            std::string name = i == 0 ? "Sales 1" : i == 2 ? "Склад" : i == 29 ? "Last line 30" : "";
            std::string address = i == 0 ? "Sales%201" : i == 2 ? "%D1%EA%EB%E0%E4" : i == 29 ? "Last%20line%2030" : "";
            if (!name.empty()) name += std::string(16 - Utf8ToCp1251(name).size(), ' ');
            add(name, address, i + 1);
        }
        add("Dock            ", "Dock", 1);
        add("Dock 2          ", "Dock%202", 2);
        add("Dock 3          ", "Dock%203", 3);
        add("Dock 4", "Dock%204", 4);
        const char* zk[] = {"K1", "<b>\"x'&", "Kassa 3", "K4", "K5", "K6", "K7", "K8"};
        const char* zkAddress[] = {"K1", "%3Cb%3E%22x%27%26", "Kassa%203", "K4", "K5", "K6", "K7", "K8"};
        for (int i = 0; i < 8; ++i) {
            std::string name = zk[i];
            add(name + std::string(16 - name.size(), ' '), zkAddress[i], i + 1);
        }
        return out;
    };
    const std::string user = "Иван &lt;b&gt;&amp;&#39;&quot;";
    const HttpReply lines = Get("/lines", key, "127.0.0.1", host);
    EXPECT_EQ(PageText(lines.body), PageText(PageBytes(GoldenLinesPage(user, rows("qv.example", "qv.example:5519")))));
    EXPECT_EQ(lines.body, PageBytes(GoldenLinesPage(user, rows("qv.example", "qv.example:5519"))));
    // A Host that is no host gives way to the address the browser reached.
    const std::string reached = "127.0.0.1:" + std::to_string(web_);
    const HttpReply forged = Get("/lines", key, "127.0.0.1", "x'+alert(1)+'");
    EXPECT_EQ(forged.body, PageBytes(GoldenLinesPage(user, rows("127.0.0.1", reached))));
    // Opened twice: the same page (no line registered twice shows).
    EXPECT_EQ(Get("/lines", key, "127.0.0.1", host).body, lines.body);
}

TEST_F(WebTest, StatusTextOfABusyZkLineWithItsCtiNumber) {
    qvtest::InstallRecorder(root_.DataFolder(), kZk, 0, {{2, "Kassa 3 and more than fifteen"}, {3, "K4"}});
    qvtest::InstallRecorder(root_.DataFolder(), kZs, 0, {{0, "Sales 1"}});
    qvtest::WriteSettings(root_.DataFolder(), [](SettingsData& s) { s.numberSource = 3; });
    StartServer();
    const std::string key = Login("operator", "op+pw");
    ASSERT_EQ(Get("/test.php", key).body, "<?php?>");
    ASSERT_NE(Get("/lines", key).body, "");  // registers the lines

    // Line 3 of the ZK (port pair 2, channel 1: code 21) and line 1 of the
    // ZS record; the ZK line's call gets its numbers from the CTI helper.
    const RecordingStart start{4, 3, 2026, 10, 20, 30};
    WriteFileBytes(root_.TempData() / FormatRawRecordingName('3', start, kZk, 21), std::string(60, '\0'));
    auto status = [&] { return Get("/test.php", key).body; };
    const std::string zkNameField = "Kassa 3 and mor";
    ASSERT_TRUE(WaitUntil([&] { return status().find(zkNameField) != std::string::npos; }, 20s)) << status();
    EXPECT_EQ(status(), "<?php" + zkNameField + std::string(30, ' ') + std::string(30, ' ') + "?>");
    std::uint32_t counter = 0;
    auto write = [&](CtiEventKind kind, const CtiEventFields& f) {
        ASSERT_TRUE(platform::WriteFileAtomically(root_.HttpFolder() / CtiEventFileName(kind, counter++ % 100),
                                                  BuildCtiEventFile(f)));
    };
    write(CtiEventKind::Call, {"COKassa 3 and more", "c1", "456", ""});
    write(CtiEventKind::Call, {"EXT123", "c1", "123", "456"});
    const std::string busy = "<?php" + zkNameField + "123" + std::string(27, ' ') + "Inc.:456" + std::string(22, ' ') + "?>";
    EXPECT_TRUE(WaitUntil([&] { return status() == busy; }, 20s)) << status();
    // The lines page opened again registers nothing twice and keeps the call's data.
    ASSERT_NE(Get("/lines", key).body, "");
    EXPECT_EQ(status(), busy);

    WriteFileBytes(root_.TempData() / FormatRawRecordingName('3', start, kZs, 1), std::string(60, '\0'));
    const std::string both = busy.substr(0, busy.size() - 2) + "Sales 1" + std::string(8, ' ') + std::string(60, ' ') + "?>";
    EXPECT_TRUE(WaitUntil([&] { return status() == both; }, 20s)) << status();
    // The call ends: the line is no longer listed.
    fs::rename(root_.TempData() / FormatRawRecordingName('3', start, kZk, 21),
               root_.TempData() / FormatRawRecordingName('0', start, kZk, 21));
    const std::string zsOnly = "<?phpSales 1" + std::string(8, ' ') + std::string(60, ' ') + "?>";
    EXPECT_TRUE(WaitUntil([&] { return status() == zsOnly; }, 20s)) << status();
    // The line's next call shows no number of the call before.
    const RecordingStart later{4, 3, 2026, 10, 25, 0};
    WriteFileBytes(root_.TempData() / FormatRawRecordingName('3', later, kZk, 21), std::string(60, '\0'));
    const std::string next = zsOnly.substr(0, zsOnly.size() - 2) + zkNameField + std::string(60, ' ') + "?>";
    EXPECT_TRUE(WaitUntil([&] { return status() == next; }, 20s)) << status();
}

TEST_F(WebTest, BadInputIsRefusedAndTheServerGoesOn) {
    auto longName = std::string(100, 'L');
    qvtest::WriteSettings(root_.DataFolder(), [&](SettingsData& s) {
        s.users.push_back({longName, "p", "", "", 1, 0, 0, 0});
        s.users.push_back({longName + "X", "p", "", "", 1, 0, 0, 0});
        s.users.push_back({"nul", "p", "", "", 1, 0, 0, 0});
    });
    StartServer();
    const std::string key = Login("operator", "op+pw");

    // Paths outside the table: nothing, whatever their dots.
    for (const char* document : {"/../data", "/%2e%2e/res/ln.js", "/..%2fdata", "/res/../data", "/%00", "/ln.js%00"}) {
        const HttpReply r = Get(document, key);
        EXPECT_TRUE(r.status == 200 || r.status == 400) << document << " " << r.status;
        EXPECT_EQ(r.body, "") << document;
    }
    // A request line past 8 KiB, a body past 64 KiB.
    EXPECT_EQ(Get("/" + std::string(9 * 1024, 'a'), key).status, 414);
    EXPECT_EQ(Post("/", "login=" + std::string(1024 * 1024, 'a') + "&password=x&submit=x").status, 413);
    // Forged, malformed and overlong cookies are no session.
    for (const std::string& cookie : {std::string(32, 'a'), key.substr(0, 31), key + "0", std::string(32, 'G'),
                                      std::string(4000, 'f'), key.substr(0, 30) + "\"'"}) {
        const HttpReply r = Get("/lines", cookie);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "") << cookie.substr(0, 40);
    }
    HttpRequest twoCookies;
    twoCookies.target = "/lines";
    twoCookies.extraHeaders = "Cookie: websession=nonsense; other=1\r\nCookie: websession=" + key + "\r\n";
    EXPECT_NE(Send(web_, twoCookies).body, "") << "the first well-formed session cookie counts";

    // Three parameters to /exit are a login attempt: the session stays.
    const HttpReply exitLogin = Get("/exit?a=1&b=2&c=3", key);
    EXPECT_EQ(exitLogin.body, PageBytes(GoldenLoginPage("")));
    EXPECT_NE(Get("/lines", key).body, "");

    // Logins that match nothing: a name or password past 100 bytes, bad
    // escapes, NUL bytes. 100 bytes is still a name.
    Login(longName, "p");
    for (const std::string& body : std::vector<std::string>{"login=" + longName + "X&password=p&submit=x", "login=nul%00&password=p&submit=x",
                                    "login=nul&password=p%00&submit=x", "login=nul%&password=p&submit=x",
                                    "login=nul%4&password=p&submit=x", "login=nul&password=p%zz&submit=x",
                                    "login=operator&password=" + std::string(101, 'p') + "&submit=x"}) {
        const HttpReply r = Post("/", body, "", "127.0.0.9");
        EXPECT_FALSE(r.SessionCookie()) << body.substr(0, 60);
        EXPECT_EQ(r.body, PageBytes(GoldenLoginPage(""))) << body.substr(0, 60);
    }
    // Five failures within a minute from one address: its logins are
    // refused for a minute, even right ones; other addresses may log in.
    const HttpReply locked = Post("/", "login=operator&password=op+pw&submit=x", "", "127.0.0.9");
    EXPECT_FALSE(locked.SessionCookie());
    Login("operator", "op+pw", "", "127.0.0.10");

    // Script and quotes in the form come back escaped.
    Get("/new?date1=%3Cscript%3Ealert(1)%3C/script%3E&date2='&lines=%22&ext=%3E&number=%26", key);
    const std::string form = PageText(Get("/new", key).body);
    EXPECT_EQ(form.find("<script"), std::string::npos) << form;
    // Characters 7 to 16 and 18 to 25 of the first parameter, escaped.
    EXPECT_NE(form.find("value='&lt;script&gt;al rt(1)&lt;/s'"), std::string::npos) << form;
    EXPECT_NE(form.find("name='lines' value='&quot;'"), std::string::npos) << form;

    EXPECT_TRUE(server_.running());
    EXPECT_EQ(Get("/").body, PageBytes(GoldenLoginPage("Administrator")));
}

}  // namespace
}  // namespace qv::test
