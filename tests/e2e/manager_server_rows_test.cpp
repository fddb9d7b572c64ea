// qvmanager as installed, with the outside server reached the way a new
// installation reaches it: the driver named FreeTDS in odbcinst.ini (here
// mapped to PostgreSQL's driver through the test's own ODBCSYSINI), the
// server, user and password of sql server.ini. The server is a throwaway
// PostgreSQL cluster of this test on a free port: stopped while calls are
// stored, then started again, after which every stored call has its outside
// row, each once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "common/sql_password.h"
#include "common/sql_server_ini.h"
#include "platform/fs/file.h"
#include "platform/fs/file_modes.h"
#include "tests/manager/fixtures.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace qvtest;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;

constexpr auto kWait = 60s;

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return 0;
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A PostgreSQL cluster of this test alone (scripts/test-services with its own
// folder and port and no data source), stopped and removed at the end.
class ThrowawayPostgres {
public:
    // A short folder name: the server's socket path must stay under 108 bytes.
    ThrowawayPostgres()
        : port_(FreePort()),
          dir_(fs::temp_directory_path() / ("qvpg-" + std::to_string(::getpid()) + "-" + std::to_string(port_))) {
        for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql"))
            if (fs::exists(entry.path() / "bin" / "pg_ctl") && entry.path().string() > bin_.string()) bin_ = entry.path() / "bin";
        asOwner_ = ::geteuid() == 0 ? "runuser -u postgres -- " : "";
    }
    ~ThrowawayPostgres() {
        Stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::remove(StartLog(), ec);
    }
    int port() const { return port_; }
    fs::path StartLog() const { return dir_.string() + ".log"; }

    bool Start() {
        const std::string command = "QV_PG_DIR=" + dir_.string() + " QV_PG_PORT=" + std::to_string(port_) +
                                    " QV_PG_DSN= " + qv::test::SourcePath("scripts/test-services").string() + " >" +
                                    StartLog().string() + " 2>&1";
        return std::system(command.c_str()) == 0;
    }
    void Stop() {
        if (fs::exists(dir_ / "data" / "postmaster.pid"))
            (void)std::system((asOwner_ + (bin_ / "pg_ctl").string() + " -D " + (dir_ / "data").string() +
                               " -m fast -w stop >/dev/null 2>&1")
                                  .c_str());
    }
    std::string Psql(const std::string& sql) const {
        return Output(asOwner_ + (bin_ / "psql").string() + " -h " + (dir_ / "sockets").string() + " -p " +
                      std::to_string(port_) + " -U postgres -d norvanta -tAc \"" + sql + "\" 2>&1");
    }

private:
    int port_;
    fs::path dir_;
    fs::path bin_;
    std::string asOwner_;
};

// An installation whose record manager sends its rows to `server` (the
// installation's driver name mapped to PostgreSQL's driver, the cluster's
// port and database as the PostgreSQL client library takes them), with one
// ZS recorder whose line 3 is "CO3".
struct ServerRowsInstallation {
    qv::test::InstallRoot root;
    std::map<std::string, std::string> env;
    fs::path spool = root.DataFolder() / "ServerRows.spool";

    explicit ServerRowsInstallation(const ThrowawayPostgres& server) {
        fs::create_directories(root.TempData());
        InstallRecorder(root.DataFolder(), kZsDevice, 0, {{2, "CO3"}});
        const fs::path storage = root.root() / "Storage";
        WriteSettings(root.DataFolder(), [&](qv::SettingsData& d) {
            d.storageRoot = storage.string();
            d.minimumLength = 1;
        });
        const fs::path odbcIni = root.root() / "odbc";
        fs::create_directories(odbcIni);
        qv::test::WriteFileBytes(odbcIni / "odbcinst.ini",
                                 "[FreeTDS]\nDescription = PostgreSQL under the name of FreeTDS\nDriver = psqlodbcw.so\n");
        env = {{"ODBCSYSINI", odbcIni.string()}, {"PGPORT", std::to_string(server.port())}, {"PGDATABASE", "norvanta"}};
    }
    std::string Log() const { return ReadFileBytes(root.DataFolder() / "QVManager.log"); }
    // Hands over a two-second call of line 3 starting at 09:`minute`; true once the manager took it.
    bool Store(int minute) {
        const std::string name = RawName('0', Start(5, 3, 2024, 9, minute, 0), kZsDevice, 3);
        HandOver(root.TempData(), name, RawRecording(false, 2 * 16000, static_cast<std::uint32_t>(minute)));
        return WaitUntil([&] { return !fs::exists(root.TempData() / name); }, kWait);
    }
};

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(ManagerServerRows, CallsStoredWhileTheServerIsDownGetTheirRowsOnceItIsBack) {
    ThrowawayPostgres server;
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(server.Start()) << ReadFileBytes(server.StartLog());
    ASSERT_EQ(server.Psql("INSERT INTO dbo.channels (idc, name) VALUES (41, 'CO3')"), "INSERT 0 1");
    server.Stop();

    ServerRowsInstallation install(server);
    // The clear value an older installation wrote is used as it is.
    ASSERT_TRUE(qv::WriteSqlServerIni(install.root.DataFolder() / "sql server.ini",
                                      {"127.0.0.1", false, "quorvox", "quorvox-test"}));
    {
        auto manager = install.root.Start("qvmanager", {}, install.env);
        ASSERT_TRUE(install.Store(15)) << install.Log();
        ASSERT_TRUE(install.Store(16)) << install.Log();
        ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFileBytes(install.spool)) == 2; }, kWait)) << install.Log();
        EXPECT_NE(install.Log().find("будет отправлена повторно"), std::string::npos) << install.Log();
        // Rows of calls are private to the installation's group.
        const auto info = qv::platform::InfoOf(install.spool);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mode, 0640u);
        const auto group = qv::platform::GroupIdOf("quorvox");
        ASSERT_TRUE(group);
        EXPECT_EQ(info->group, *group);
        EXPECT_EQ(manager.Stop(), 0);
    }

    ASSERT_TRUE(server.Start()) << ReadFileBytes(server.StartLog());
    auto manager = install.root.Start("qvmanager", {}, install.env);
    ASSERT_TRUE(WaitUntil([&] { return server.Psql("SELECT count(*) FROM dbo.records") == "2"; }, kWait)) << install.Log();
    ASSERT_TRUE(install.Store(17)) << install.Log();
    ASSERT_TRUE(WaitUntil([&] { return server.Psql("SELECT count(*) FROM dbo.records") == "3"; }, kWait)) << install.Log();
    EXPECT_EQ(server.Psql("SELECT idc, path, line_name, duration FROM dbo.records ORDER BY path"),
              "41|20240305\\CO3091500.wav|CO3|2\n41|20240305\\CO3091600.wav|CO3|2\n41|20240305\\CO3091700.wav|CO3|2");
    EXPECT_EQ(ReadFileBytes(install.spool), "");
    EXPECT_EQ(install.Log().find("quorvox-test"), std::string::npos);
    EXPECT_EQ(manager.Stop(), 0);
}

TEST(ManagerServerRows, AProtectedPasswordIsRecoveredUnderTheInstallationsKeyOnly) {
    ThrowawayPostgres server;
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(server.Start()) << ReadFileBytes(server.StartLog());
    ASSERT_EQ(server.Psql("INSERT INTO dbo.channels (idc, name) VALUES (41, 'CO3')"), "INSERT 0 1");

    ServerRowsInstallation install(server);
    // Protected under another installation's key first: the row waits in the spool.
    qv::test::TempFolder elsewhere("qvotherkey");
    auto otherKey = qv::CreateSqlPasswordKey(elsewhere.path());
    ASSERT_TRUE(otherKey);
    const fs::path ini = install.root.DataFolder() / "sql server.ini";
    ASSERT_TRUE(qv::WriteProtectedSqlServerIni(ini, {"127.0.0.1", false, "quorvox", "quorvox-test"}, *otherKey));
    auto key = qv::CreateSqlPasswordKey(install.root.root());
    ASSERT_TRUE(key);
    {
        auto manager = install.root.Start("qvmanager", {}, install.env);
        ASSERT_TRUE(install.Store(15)) << install.Log();
        ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFileBytes(install.spool)) == 1; }, kWait)) << install.Log();
        EXPECT_NE(install.Log().find("does not open under this installation's key"), std::string::npos) << install.Log();
        EXPECT_EQ(manager.Stop(), 0);
    }
    EXPECT_EQ(server.Psql("SELECT count(*) FROM dbo.records"), "0");

    // Under this installation's key: the waiting row and the next one reach the server.
    ASSERT_TRUE(qv::WriteProtectedSqlServerIni(ini, {"127.0.0.1", false, "quorvox", "quorvox-test"}, *key));
    ASSERT_EQ(ReadFileBytes(ini).find("quorvox-test"), std::string::npos);
    auto manager = install.root.Start("qvmanager", {}, install.env);
    ASSERT_TRUE(install.Store(16)) << install.Log();
    ASSERT_TRUE(WaitUntil([&] { return server.Psql("SELECT count(*) FROM dbo.records") == "2"; }, kWait)) << install.Log();
    EXPECT_EQ(install.Log().find("quorvox-test"), std::string::npos);
    EXPECT_EQ(manager.Stop(), 0);
}

}  // namespace
