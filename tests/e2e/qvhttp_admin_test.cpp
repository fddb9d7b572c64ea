// The installed qvhttp serving the administration requests: the users list,
// the general settings page and the CTI helper's event files, with fake
// consoles on 127.0.0.x, a stand-in systemctl and a stand-in CTI helper, and
// the installed qvmanager taking the settings the server writes.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "common/cti_event_file.h"
#include "common/device_slot_file.h"
#include "common/password.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "common/sql_password.h"
#include "common/sql_server_ini.h"
#include "platform/fs/file_ops.h"
#include "platform/process/process.h"
#include "platform/registry/ini_registry.h"
#include "platform/watch/folder_watch.h"
#include "tests/manager/fixtures.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"
#include "tests/support/proc_view.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using qvtest::kZmDevice;
using qvtest::kZsDevice;

constexpr const char* kServiceKey = "SOFTWARE\\Quorvox4\\QVService";
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string Command(char letter) { return std::string(1, letter) + std::string(1, '\0'); }

// Fields of a request, each (text, width).
std::string Fields(std::initializer_list<std::pair<std::string, std::size_t>> fields) {
    std::string out;
    for (const auto& [text, width] : fields) out += FieldBytes(text, width);
    return out;
}

struct UserFields {
    std::string name, password;
    std::string active = "1", listening = "0", settings = "0", deletion = "0";
    std::string allowed, description;
};

UserFields Named(std::string name, std::string password) {
    UserFields u;
    u.name = std::move(name);
    u.password = std::move(password);
    return u;
}

UserFields Inactive(UserFields u) {
    u.active = "0";
    return u;
}

std::string AddUserRequest(const UserFields& u) {
    return Command('f') + Fields({{u.name, 100}, {u.password, 100}, {u.active, 1}, {u.listening, 1}, {u.settings, 1},
                                  {u.deletion, 1}, {u.allowed, 500}, {u.description, 100}});
}
std::string EditUserRequest(const std::string& current, const UserFields& u) {
    return Command('h') + Fields({{current, 100}, {u.name, 100}, {u.active, 1}, {u.listening, 1}, {u.settings, 1},
                                  {u.deletion, 1}, {u.allowed, 500}, {u.description, 100}});
}
std::string LoginRequest(const std::string& name, const std::string& password) {
    return Command('a') + Fields({{name, 100}, {password, 100}});
}
std::string DeleteUserRequest(const std::string& name) { return Command('g') + FieldBytes(name, 100); }
std::string ChangePasswordRequest(const std::string& name, const std::string& password) {
    return Command('e') + Fields({{name, 100}, {password, 100}});
}

// The 35 fields of the general settings page, valid, number source 0.
std::vector<std::pair<std::string, std::size_t>> GeneralSettings(const fs::path& storage) {
    return {{"1", 1},          {"0", 1},    {storage.string(), 500}, {"0", 1},  {"", 500},     {"1", 10},
            {"0", 10},         {"100", 10}, {"0", 1},                {"0", 1},  {"1", 1},      {"", 500},
            {"", 500},         {"0", 1},    {"", 500},               {"", 500}, {"1", 10},     {"8000", 10},
            {"1", 10},         {"8", 10},   {"1", 10},               {"8000", 10},               // ZM format
            {"6", 10},         {"16000", 10}, {"2", 10},             {"8", 10}, {"2", 10},     {"8000", 10},
            {"1", 1},          {kZsDevice, 30}, {"1", 1},            {"sqlhost", 50}, {"0", 1}, {"sa", 50},
            {"pass=word", 50}};
}
std::string GeneralSettingsRequest(const std::vector<std::pair<std::string, std::size_t>>& fields) {
    std::string out = Command('b');
    for (const auto& [text, width] : fields) out += FieldBytes(text, width);
    return out;
}

class AdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp"))) << "qvhttp is not built";
        base_ = FreePortBase();
        fs::create_directories(root_.TempData());
        fs::create_directories(storage_);
        qvtest::InstallRecorder(root_.DataFolder(), kZsDevice, 0, {{4, "Sales 1"}});
        qvtest::InstallRecorder(root_.DataFolder(), kZmDevice, 2, {{0, "Склад"}});
        auto adminHash = HashPassword("admin pw");
        ASSERT_TRUE(adminHash);
        qvtest::WriteSettings(root_.DataFolder(), [&](SettingsData& s) {
            s.users = {{"admin", *adminHash, "", "", 1, 1, 1, 1}, {"operator", "", "", "", 1, 0, 1, 0}, {"plain", "", "", "", 1, 1, 0, 1}};
            s.storageRoot = storage_.string();
        });
        WriteFileBytes(root_.DataFolder() / "ondata", OndataBytes({{"127.0.0.2", "admin"}, {"127.0.0.3", "operator"}, {"127.0.0.4", "plain"}}));
        WriteFileBytes(root_.DataFolder() / "restart", "");
        // systemctl and the CTI helper stand-ins note how they were called.
        const fs::path systemctl = root_.root() / "systemctl.stub";
        WriteFileBytes(systemctl, "#!/bin/sh\necho \"$*\" >> \"" + (root_.root() / "systemctl.calls").string() + "\"\n");
        systemctl_ = root_.InstallProgram(systemctl, root_.root(), "systemctl");
        const fs::path cti = root_.root() / "qvcti.stub";
        WriteFileBytes(cti, "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/qvcti.started\"\nexec sleep 1000\n");
        root_.InstallProgram(cti, root_.HttpFolder(), "qvcti");
    }

    static std::string OndataBytes(const std::vector<std::pair<std::string, std::string>>& consoles) {
        std::string out;
        for (const auto& [address, user] : consoles) {
            out.push_back(char(address.size()));
            out += address;
            out.push_back(char(user.size()));
            out += user;
        }
        return out;
    }

    void StartServer() {
        server_ = root_.Start("qvhttp", {},
                              {{"QV_PORT_BASE", std::to_string(base_)},
                               {"QV_IO_TIMEOUT_MS", "3000"},
                               {"QV_SYSTEMCTL", systemctl_.string()}});
        ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos || !server_.running(); }, 30s))
            << Log();
        ASSERT_TRUE(server_.running()) << ReadFileBytes(root_.root() / "qvhttp.out");
    }

    // Sends a request and waits until the server has closed the connection
    // (after the handler ended); everything it sent back.
    std::string Request(const std::string& from, const std::string& bytes) {
        auto c = ConnectFrom(from, base_);
        EXPECT_TRUE(c.WriteAll(bytes));
        return ReadUntilClosed(c);
    }

    SettingsData Data() {
        auto data = ReadSettingsDataFile(root_.DataFolder() / "data");
        EXPECT_TRUE(data) << data.error().message;
        return data ? *data : SettingsData{};
    }
    std::string DataBytes() const { return ReadFileBytes(root_.DataFolder() / "data"); }
    std::string Log() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }
    std::string SystemctlCalls() const { return ReadFileBytes(root_.root() / "systemctl.calls"); }
    platform::IniRegistry Registry() const { return platform::IniRegistry(platform::IniRegistry::PathIn(root_.root())); }
    std::vector<pid_t> CtiStarts() const {
        std::istringstream in(ReadFileBytes(root_.HttpFolder() / "qvcti.started"));
        std::vector<pid_t> pids;
        for (pid_t p; in >> p;) pids.push_back(p);
        return pids;
    }

    InstallRoot root_;
    fs::path storage_ = root_.root() / "Storage";
    fs::path systemctl_;
    std::uint16_t base_ = 0;
    ChildProcess server_;
};

// --- Users -----------------------------------------------------------------

TEST_F(AdminTest, TheFirstUserAddsEditsAndDeletesUsers) {
    StartServer();
    UserFields ivan{"Иван", "секрет 1", "1", "0", "1", "0", "101-105", "Бухгалтерия"};
    EXPECT_EQ(Request("127.0.0.2", AddUserRequest(ivan)), "") << "no reply";
    auto data = Data();
    ASSERT_EQ(data.users.size(), 4u);
    const UserData added = data.users[3];
    EXPECT_EQ(added.name, "Иван");
    EXPECT_TRUE(IsPasswordHash(added.password)) << "never stored as given";
    EXPECT_TRUE(VerifyPassword(added.password, "секрет 1"));
    EXPECT_EQ(std::vector<int>({added.active, added.listening, added.settings, added.deletion}),
              std::vector<int>({1, 0, 1, 0}));
    EXPECT_EQ(added.allowedLines, "101-105");
    EXPECT_EQ(added.description, "Бухгалтерия");
    EXPECT_EQ(fs::status(root_.DataFolder() / "data").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The added user logs in with the password given, and only with it.
    EXPECT_EQ(Request("127.0.0.5", LoginRequest("Иван", "секрет 1")).substr(0, 1), "1");
    EXPECT_EQ(Request("127.0.0.6", LoginRequest("Иван", "секрет")), "0");

    // An edit renames and changes the rights; the password stays.
    UserFields petr{"Пётр", "", "1", "1", "0", "1", "", "Склад"};
    Request("127.0.0.2", EditUserRequest("Иван", petr));
    data = Data();
    ASSERT_EQ(data.users.size(), 4u);
    EXPECT_EQ(data.users[3].name, "Пётр");
    EXPECT_EQ(data.users[3].password, added.password);
    EXPECT_EQ(std::vector<int>({data.users[3].listening, data.users[3].settings, data.users[3].deletion}),
              std::vector<int>({1, 0, 1}));
    EXPECT_EQ(data.users[3].description, "Склад");

    Request("127.0.0.2", ChangePasswordRequest("Пётр", "новый"));
    EXPECT_EQ(Request("127.0.0.6", LoginRequest("Пётр", "новый")).substr(0, 1), "1");
    data = Data();
    EXPECT_TRUE(VerifyPassword(data.users[3].password, "новый"));
    EXPECT_FALSE(VerifyPassword(data.users[3].password, "секрет 1"));

    // A name that matches nobody changes nothing.
    Request("127.0.0.2", EditUserRequest("nobody", petr));
    EXPECT_EQ(Data(), data);

    Request("127.0.0.2", DeleteUserRequest("Пётр"));
    data = Data();
    ASSERT_EQ(data.users.size(), 3u);
    EXPECT_EQ(data.users[1].name, "operator");
    EXPECT_EQ(data.users[2].name, "plain");
    EXPECT_EQ(Request("127.0.0.6", LoginRequest("Пётр", "новый")), "0");
}

TEST_F(AdminTest, RefusedChangesLeaveDataAsItWasAndAreLoggedWithTheAskingUser) {
    StartServer();
    Request("127.0.0.2", AddUserRequest(Named("Иван", "x")));
    const std::string before = DataBytes();
    ASSERT_FALSE(before.empty());
    struct Case {
        std::string from, request, logged;
    };
    const std::vector<Case> cases = {
        {"127.0.0.2", AddUserRequest(Named("", "x")), "Пользователь admin (127.0.0.2): добавление пользователя \"\" отклонено: пустое имя"},
        {"127.0.0.2", AddUserRequest(Named("operator", "x")), "добавление пользователя \"operator\" отклонено: такое имя уже есть"},
        {"127.0.0.2", DeleteUserRequest("admin"), "удаление пользователя \"admin\" отклонено: это первый пользователь"},
        {"127.0.0.2", EditUserRequest("Иван", Named("operator", "")), "изменение пользователя \"Иван\" отклонено: имя \"operator\" уже есть"},
        {"127.0.0.2", EditUserRequest("Иван", Named("", "")), "изменение пользователя \"Иван\" отклонено: пустое имя"},
        {"127.0.0.2", EditUserRequest("admin", Inactive(Named("admin", ""))),
         "изменение пользователя \"admin\" отклонено: это первый пользователь (администратор), он не может быть отключён"},
        // A user without the first place: closed unanswered, nothing read.
        {"127.0.0.3", AddUserRequest(Named("Мария", "x")), "AddUser от 127.0.0.3 отклонён: пользователь operator не администратор"},
        {"127.0.0.3", DeleteUserRequest("Иван"), "DeleteUser от 127.0.0.3 отклонён"},
        {"127.0.0.3", EditUserRequest("Иван", Named("Мария", "")), "EditUser от 127.0.0.3 отклонён"},
        {"127.0.0.3", ChangePasswordRequest("admin", "y"), "ChangePassword от 127.0.0.3 отклонён"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Request(c.from, c.request), "");
        EXPECT_EQ(DataBytes(), before) << c.logged;
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.logged << "\n" << Log();
    }
}

TEST_F(AdminTest, TheLastUserIsNeverDeleted) {
    qvtest::WriteSettings(root_.DataFolder(), [](SettingsData& s) { s.users.resize(1); });
    StartServer();
    const std::string before = DataBytes();
    Request("127.0.0.2", DeleteUserRequest("admin"));
    EXPECT_EQ(DataBytes(), before);
    EXPECT_NE(Log().find("удаление пользователя \"admin\" отклонено: это последний пользователь"), std::string::npos)
        << Log();
}

TEST_F(AdminTest, TheRunningRecordManagerReloadsWhatTheServerWrites) {
    ChildProcess manager = root_.Start("qvmanager");
    StartServer();
    // A recording handed over shows the manager is up; one put down directly
    // is taken only by the sweep that follows a settings load.
    const std::string first = qvtest::RawName('0', qvtest::Start(5, 3, 2024, 9, 0, 0), kZsDevice, 5);
    qvtest::HandOver(root_.TempData(), first, qvtest::RawRecording(false, 2 * 16000, 1));
    const fs::path day = storage_ / "VoiceData" / "20240305";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(day / "Sales 1090000.wav"); }, 60s));
    const std::string probe = qvtest::RawName('0', qvtest::Start(5, 3, 2024, 9, 30, 0), kZsDevice, 5);
    WriteFileBytes(root_.TempData() / probe, qvtest::RawRecording(false, 2 * 16000, 2));
    // A recording handed over after it is stored: the manager has seen the
    // probe's change by then and left it.
    const std::string after = qvtest::RawName('0', qvtest::Start(5, 3, 2024, 9, 15, 0), kZsDevice, 5);
    qvtest::HandOver(root_.TempData(), after, qvtest::RawRecording(false, 2 * 16000, 3));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(day / "Sales 1091500.wav"); }, 60s));
    ASSERT_TRUE(fs::exists(root_.TempData() / probe)) << "taken without a settings load";

    Request("127.0.0.2", AddUserRequest(Named("Иван", "x")));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(day / "Sales 1093000.wav"); }, 60s))
        << ReadFileBytes(root_.DataFolder() / "QVManager.log");

    // The general settings: a new storage root is where the next recording goes.
    const fs::path newStorage = root_.root() / "Storage2";
    fs::create_directories(newStorage);
    Request("127.0.0.2", GeneralSettingsRequest(GeneralSettings(newStorage)));
    ASSERT_EQ(Data().storageRoot, newStorage.string());
    const std::string next = qvtest::RawName('0', qvtest::Start(5, 3, 2024, 10, 0, 0), kZsDevice, 5);
    // The manager reloads asynchronously; hand over until it takes the new root.
    qvtest::HandOver(root_.TempData(), next, qvtest::RawRecording(false, 2 * 16000, 3));
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(root_.TempData() / next); }, 60s));
    EXPECT_TRUE(fs::exists(newStorage / "VoiceData" / "20240305" / "Sales 1100000.wav"))
        << ReadFileBytes(root_.DataFolder() / "QVManager.log");
    const std::string log = ReadFileBytes(root_.DataFolder() / "QVManager.log");
    EXPECT_EQ(log.find("Настройки не прочитаны"), std::string::npos) << log;
    EXPECT_EQ(manager.Stop(), 0);
}

// --- General settings ---------------------------------------------------------

TEST_F(AdminTest, AFullRequestWritesTheIniBeforeDataTheRegistryTheServiceAndTheSyncKey) {
    StartServer();
    std::mutex mutex;
    std::vector<std::string> replaced;
    auto watch = platform::FolderWatch::Start(root_.DataFolder(), {}, [&](platform::WatchEvent, const std::string& n) {
        std::lock_guard lock(mutex);
        replaced.push_back(n);
    });
    ASSERT_TRUE(watch) << watch.error().message;

    auto fields = GeneralSettings(storage_);
    fields[6].first = "30";  // retention days
    fields[7].first = "80";  // quota
    fields[13].first = "1";  // record rule
    fields[14].first = "200-210";
    EXPECT_EQ(Request("127.0.0.2", GeneralSettingsRequest(fields)), "") << "no reply";

    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return std::count(replaced.begin(), replaced.end(), "data") == 1;
    }, 10s));
    (*watch)->Stop();
    {
        std::lock_guard lock(mutex);
        auto ini = std::find(replaced.begin(), replaced.end(), "sql server.ini");
        auto data = std::find(replaced.begin(), replaced.end(), "data");
        ASSERT_NE(ini, replaced.end());
        EXPECT_LT(ini - replaced.begin(), data - replaced.begin()) << "the ini first, then data";
    }

    // The password stands protected under the installation's key, never in the clear.
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / "sql server.ini").find("pass=word"), std::string::npos);
    auto sql = ReadSqlServerIni(root_.DataFolder() / "sql server.ini");
    ASSERT_TRUE(sql);
    EXPECT_TRUE(IsProtectedSqlPassword(sql->password)) << sql->password;
    EXPECT_EQ(RevealSqlPassword(sql->password, root_.root()).value_or("?"), "pass=word");
    sql->password = "pass=word";
    EXPECT_EQ(*sql, (SqlServerSettings{"sqlhost", false, "sa", "pass=word"}));
    const SettingsData data = Data();
    EXPECT_EQ(data.retentionDays, 30);
    EXPECT_EQ(data.quotaPercent, 80);
    EXPECT_EQ(data.recordRule, 1);
    EXPECT_EQ(data.exclusionList, "200-210");
    EXPECT_EQ(data.logging, 1);
    EXPECT_EQ(data.users.size(), 3u);
    EXPECT_EQ(Registry().ReadInt(kServiceKey, "startwithconsole", -1), 1);
    EXPECT_EQ(Registry().ReadInt(kServiceKey, "trey", -1), 0);
    EXPECT_EQ(SystemctlCalls(), "enable quorvox.service\n");
    EXPECT_EQ(Registry().ReadString(kRunKey, "quorvoxlauncher", ""),
              (root_.root() / "QVService" / "qvlauncher").string() + " /avto");
    auto zs = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Read);
    ASSERT_TRUE(zs);
    EXPECT_EQ(*zs->ReadByte(0, SlotField::ExtensionLines), '+');
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / "ZS").substr(82, 1), "+");
    EXPECT_EQ(Log().find("pass=word"), std::string::npos) << "the SQL password is never logged";

    // The same page again: the start type is not touched. Then switched off,
    // the ZM recorder's key by CO, the other switches the other way.
    Request("127.0.0.2", GeneralSettingsRequest(fields));
    EXPECT_EQ(SystemctlCalls(), "enable quorvox.service\n");
    fields[0].first = "0";
    fields[1].first = "1";
    fields[28].first = "0";
    fields[29].first = kZmDevice;
    fields[30].first = "0";
    auto zm = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZM, DeviceSlotFile::Access::Update);
    ASSERT_TRUE(zm);
    ASSERT_TRUE(zm->WriteByte(2, SlotField::ExtensionLines, 0, '+'));
    Request("127.0.0.2", GeneralSettingsRequest(fields));
    EXPECT_EQ(SystemctlCalls(), "enable quorvox.service\ndisable quorvox.service\n");
    EXPECT_FALSE(Registry().Read(kRunKey, "quorvoxlauncher"));
    EXPECT_EQ(Registry().ReadInt(kServiceKey, "startwithconsole", -1), 0);
    EXPECT_EQ(Registry().ReadInt(kServiceKey, "trey", -1), 1);
    EXPECT_EQ(*zm->ReadByte(2, SlotField::ExtensionLines), '-');
    EXPECT_EQ(*zs->ReadByte(0, SlotField::ExtensionLines), '+') << "the ZS key stays";
}

TEST_F(AdminTest, EachBadFieldRefusesTheWholeRequest) {
    StartServer();
    const std::string data = DataBytes();
    const std::string ini = ReadFileBytes(root_.DataFolder() / "sql server.ini");
    const std::string zs = ReadFileBytes(root_.DataFolder() / "ZS");
    struct Case {
        int field;  // 1-based
        std::string value;
    };
    for (const Case& c : {Case{6, "5s"}, Case{7, "-1"}, Case{8, "0"}, Case{8, "101"}, Case{9, "4"}, Case{14, "2"},
                          Case{20, "x"}, Case{33, "?"}}) {
        auto fields = GeneralSettings(storage_);
        fields[8].first = "3";  // a CTI start that must not happen
        fields[c.field - 1].first = c.value;
        EXPECT_EQ(Request("127.0.0.2", GeneralSettingsRequest(fields)), "");
        EXPECT_EQ(DataBytes(), data) << c.field;
        EXPECT_EQ(ReadFileBytes(root_.DataFolder() / "sql server.ini"), ini) << c.field;
        EXPECT_EQ(ReadFileBytes(root_.DataFolder() / "ZS"), zs) << c.field;
        EXPECT_NE(Log().find("общие настройки не сохранены: поле " + std::to_string(c.field)), std::string::npos)
            << c.field << "\n" << Log();
    }
    EXPECT_FALSE(Registry().Read(kServiceKey, "startwithconsole"));
    EXPECT_EQ(SystemctlCalls(), "");
    EXPECT_TRUE(CtiStarts().empty());
    // A user without the settings right is closed unanswered.
    EXPECT_EQ(Request("127.0.0.4", GeneralSettingsRequest(GeneralSettings(storage_))), "");
    EXPECT_EQ(DataBytes(), data);
    EXPECT_NE(Log().find("SaveGeneralSettings от 127.0.0.4 отклонён: у пользователя plain нет права"), std::string::npos)
        << Log();
}

TEST_F(AdminTest, SwitchingTheNumberSourceToThreeStartsTheCtiHelperAndAwayStopsIt) {
    StartServer();
    auto fields = GeneralSettings(storage_);
    fields[8].first = "3";
    Request("127.0.0.3", GeneralSettingsRequest(fields));  // the settings right suffices
    ASSERT_TRUE(WaitUntil([&] { return CtiStarts().size() == 1; }, 20s)) << Log();
    const pid_t cti = CtiStarts()[0];
    Request("127.0.0.2", GeneralSettingsRequest(fields));  // 3 to 3: nothing
    // The save has run to its end when the request is closed: a second start
    // would be a second child of the server by now.
    EXPECT_EQ(qv::test::ChildrenOf(server_.pid()), std::vector<pid_t>{cti});
    EXPECT_EQ(CtiStarts().size(), 1u);
    EXPECT_TRUE(platform::ProcessAlive(cti));

    fields[8].first = "0";
    Request("127.0.0.2", GeneralSettingsRequest(fields));
    EXPECT_TRUE(WaitUntil([&] { return !platform::ProcessAlive(cti); }, 20s));
    fields[8].first = "1";
    Request("127.0.0.2", GeneralSettingsRequest(fields));  // 0 to 1: nothing
    EXPECT_EQ(qv::test::ChildrenOf(server_.pid()), std::vector<pid_t>{});
    EXPECT_EQ(CtiStarts().size(), 1u);
    EXPECT_EQ(Data().numberSource, 1);
    EXPECT_NE(Log().find("QVCti остановлен"), std::string::npos) << Log();
}

// --- CTI events -----------------------------------------------------------------

TEST_F(AdminTest, EventFilesOfTheCtiHelperBecomeCtiPushes) {
    qvtest::WriteSettings(root_.DataFolder(), [](SettingsData& s) { s.numberSource = 3; });
    FakeConsole console("127.0.0.2", static_cast<std::uint16_t>(base_ + 1));
    StartServer();
    ASSERT_TRUE(WaitUntil([&] { return CtiStarts().size() == 1; }, 20s));
    std::uint32_t counter = 0;
    auto write = [&](CtiEventKind kind, const CtiEventFields& f) {
        ASSERT_TRUE(platform::WriteFileAtomically(root_.HttpFolder() / CtiEventFileName(kind, counter++ % 100),
                                                  BuildCtiEventFile(f)));
        // The helper's counter wraps: a name is used again only once read.
        ASSERT_TRUE(WaitUntil([&] { return !fs::exists(root_.HttpFolder() / CtiEventFileName(kind, (counter - 1) % 100)); }, 10s));
    };
    auto pushes = [&] {
        std::vector<std::string> out;
        for (const auto& m : console.Messages())
            out.push_back(std::string(1, m.code) + "|" + FieldText(m.body.substr(0, 30)) + "|" +
                          FieldText(m.body.substr(30, 40)) + "|" + FieldText(m.body.substr(70, 40)) + "|" +
                          FieldText(m.body.substr(110, 2)));
        return out;
    };
    // The lines section of a login: the ZS recorder's "Sales 1" line with
    // its CTI marker and fields, or the marker "0" alone.
    const std::string lineStart = FieldBytes("1", 1) + FieldBytes(kZsDevice, 30) + FieldBytes("0", 1) +
                                  FieldBytes("Sales 1" + std::string(9, ' '), 30) + FieldBytes("0", 1);
    const std::string noCall = lineStart + FieldBytes("0", 1) + FieldBytes("1", 1);
    const std::string outgoing = lineStart + FieldBytes("1", 1) + FieldBytes("5551234", 40) + FieldBytes("101", 40) +
                                 FieldBytes("0", 2) + FieldBytes("1", 1);
    const std::string before = Request("127.0.0.6", LoginRequest("admin", "admin pw"));
    ASSERT_EQ(before.substr(0, 1), "1");
    EXPECT_NE(before.find(noCall), std::string::npos);

    // A line with an outgoing extension.
    write(CtiEventKind::Call, {"COSales 1", "c1", "", "5551234"});
    write(CtiEventKind::Call, {"EXT101", "c1", "", ""});
    ASSERT_TRUE(console.WaitFor(1));
    const std::string after = Request("127.0.0.6", LoginRequest("admin", "admin pw"));
    EXPECT_NE(after.find(outgoing), std::string::npos) << "the login shows the published call";
    EXPECT_EQ(after.find(noCall), std::string::npos);
    // Its call ends: no push. A group call answered by one extension.
    write(CtiEventKind::Delete, {"COSales 1", "c1", "", ""});
    write(CtiEventKind::Delete, {"EXT101", "c1", "", ""});
    write(CtiEventKind::Call, {"COSales 1", "c2", "5550002", ""});
    write(CtiEventKind::Call, {"G7", "c2", "7", ""});
    write(CtiEventKind::State, {"G7", "c2", "", ""});
    write(CtiEventKind::Call, {"EXT101", "c2", "101", "5550002"});
    write(CtiEventKind::Call, {"EXT102", "c2", "102", "5550002"});
    write(CtiEventKind::Delete, {"G7", "c2", "", ""});
    write(CtiEventKind::Delete, {"EXT101", "c2", "", ""});
    // The same line published again.
    write(CtiEventKind::Call, {"EXT102", "c2", "102", "5550002"});
    ASSERT_TRUE(console.WaitFor(5));
    // That call ends and the first one is made again: its push comes after
    // any the events before it gave, as the files are read in order.
    write(CtiEventKind::Delete, {"EXT102", "c2", "", ""});
    write(CtiEventKind::Delete, {"COSales 1", "c2", "", ""});
    write(CtiEventKind::Call, {"COSales 1", "c3", "", "5551234"});
    write(CtiEventKind::Call, {"EXT101", "c3", "", ""});
    ASSERT_TRUE(console.WaitFor(6));
    const std::vector<std::string> expected = {"c|Sales 1|5551234|101|0", "c|Sales 1|5550002|101|1",
                                               "c|Sales 1|5550002|102|1", "c|Sales 1|5550002|102|1",
                                               "c|Sales 1|5550002|102|1", "c|Sales 1|5551234|101|0"};
    EXPECT_EQ(pushes(), expected);
}

TEST_F(AdminTest, TheCtiStandInsScriptGivesCtiPushes) {
    ASSERT_TRUE(fs::exists(BuiltProgram("qvcti"))) << "qvcti is not built";
    root_.InstallProgram(BuiltProgram("qvcti"), root_.HttpFolder(), "qvcti");
    WriteFileBytes(root_.HttpFolder() / "qvcti.scn",
                   "# an outgoing call, then a group call answered by one extension\n"
                   "at 0.3 cal CODesk c1 - 5551234\n"
                   "at 0.3 cal EXT101 c1 - -\n"
                   "at 0.5 del EXT101 c1\n"
                   "at 0.5 del CODesk c1\n"
                   "at 0.7 cal CODesk c2 5550002 -\n"
                   "at 0.7 cal G7 c2 7 -\n"
                   "at 0.7 sta G7\n"
                   "at 0.7 cal EXT101 c2 101 5550002\n"
                   "at 0.7 cal EXT102 c2 102 5550002\n"
                   "at 0.9 del G7 c2\n"
                   "at 0.9 del EXT101 c2\n"
                   "# that call ends and the first is made again: its push comes last\n"
                   "at 1.1 del EXT102 c2\n"
                   "at 1.1 del CODesk c2\n"
                   "at 1.3 cal CODesk c3 - 5551234\n"
                   "at 1.3 cal EXT101 c3 - -\n");
    qvtest::WriteSettings(root_.DataFolder(), [](SettingsData& s) { s.numberSource = 3; });
    FakeConsole console("127.0.0.2", static_cast<std::uint16_t>(base_ + 1));
    StartServer();
    ASSERT_TRUE(console.WaitFor(5)) << Log();
    std::vector<std::string> got;
    for (const auto& m : console.Messages())
        got.push_back(std::string(1, m.code) + "|" + FieldText(m.body.substr(0, 30)) + "|" +
                      FieldText(m.body.substr(30, 40)) + "|" + FieldText(m.body.substr(70, 40)) + "|" +
                      FieldText(m.body.substr(110, 2)));
    const std::vector<std::string> expected = {"c|Desk|5551234|101|0", "c|Desk|5550002|101|1", "c|Desk|5550002|102|1",
                                               "c|Desk|5550002|102|1", "c|Desk|5551234|101|0"};
    EXPECT_EQ(got, expected);
    // Every file the server's watcher takes is read and deleted.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& e : fs::directory_iterator(root_.HttpFolder())) {
            const std::string n = e.path().filename().string();
            if (n.starts_with("cal") || n.starts_with("del") || n.starts_with("sta")) return false;
        }
        return true;
    }, 10s));
}

}  // namespace
}  // namespace qv::test
