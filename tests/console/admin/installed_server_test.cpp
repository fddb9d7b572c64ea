// The pages against the installed qvhttp on a throwaway root: what the users
// page and the settings page send over loopback is what the server takes,
// and `data`, `sql server.ini` and the ZS record change as meant.
// The manager fixtures name a variable `slots`, which Qt defines as a
// keyword: they come before any Qt header.
#include "tests/manager/fixtures.h"

#include <gtest/gtest.h>

#include <QTest>

#include "common/device_slot_file.h"
#include "common/password.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "common/sql_password.h"
#include "common/sql_server_ini.h"
#include "console/records/admin/settings_page.h"
#include "console/records/admin/users_page.h"
#include "tests/console/admin/admin_fixture.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

namespace qvconsole::admin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;

std::string LoginRequest(const std::string& name, const std::string& password) {
    return std::string("a\0", 2) + qv::FieldBytes(name, 100) + qv::FieldBytes(password, 100);
}

// What the main window does after a rename: LoginRequest under the new name,
// retried for 2 s while the server has not applied the rename yet, its dump
// read and dropped.
class ServerLogin : public LoginRenewal {
public:
    ServerLogin(std::string from, std::uint16_t port) : from_(std::move(from)), port_(port) {}
    void LogInAgain(const std::string& name, const std::string& password, std::function<void(bool)> done) override {
        const auto until = std::chrono::steady_clock::now() + 2s;
        for (;;) {
            auto c = qv::test::ConnectFrom(from_, port_);
            const bool ok = c.WriteAll(LoginRequest(name, password)) && qv::test::ReadUntilClosed(c).substr(0, 1) == "1";
            if (ok || std::chrono::steady_clock::now() > until) return done(ok);
            QTest::qWait(100);
        }
    }

private:
    std::string from_;
    std::uint16_t port_;
};

class InstalledServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp"))) << "qvhttp is not built";
        base_ = qv::test::FreePortBase();
        fs::create_directories(root_.TempData());
        fs::create_directories(root_.root() / "Storage");
        qvtest::InstallRecorder(root_.DataFolder(), qvtest::kZsDevice, 0, {{4, "Sales 1"}});
        auto adminHash = qv::HashPassword("admin pw");
        ASSERT_TRUE(adminHash);
        qvtest::WriteSettings(root_.DataFolder(), [&](qv::SettingsData& s) {
            s.users = {{"admin", *adminHash, "", "", 1, 1, 1, 1}, {"operator", "", "", "", 1, 0, 1, 0}};
            s.storageRoot = (root_.root() / "Storage").string();
        });
        const fs::path systemctl = root_.root() / "systemctl.stub";
        qv::test::WriteFileBytes(systemctl, "#!/bin/sh\nexit 0\n");
        systemctl_ = root_.InstallProgram(systemctl, root_.root(), "systemctl");
        server_ = root_.Start("qvhttp", {},
                              {{"QV_PORT_BASE", std::to_string(base_)},
                               {"QV_IO_TIMEOUT_MS", "3000"},
                               {"QV_SYSTEMCTL", systemctl_.string()}});
        ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos || !server_.running(); }, 30s))
            << Log();
        ASSERT_TRUE(server_.running()) << ReadFileBytes(root_.root() / "qvhttp.out");
        // The console logs in as the administrator from its own address.
        ASSERT_EQ(Login("127.0.0.2", "admin", "admin pw"), "1");
    }

    std::string Login(const std::string& from, const std::string& name, const std::string& password) {
        auto c = qv::test::ConnectFrom(from, base_);
        EXPECT_TRUE(c.WriteAll(LoginRequest(name, password)));
        return qv::test::ReadUntilClosed(c).substr(0, 1);
    }
    qv::SettingsData Data() {
        auto data = qv::ReadSettingsDataFile(root_.DataFolder() / "data");
        return data ? *data : qv::SettingsData{};
    }
    bool DataHas(const std::function<bool(const qv::SettingsData&)>& what) {
        return WaitUntil([&] { return what(Data()); }, 20s);
    }
    std::string Log() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }

    qv::test::InstallRoot root_;
    fs::path systemctl_;
    std::uint16_t base_ = 0;
    qv::test::ChildProcess server_;
    LoopbackSender sender_{"127.0.0.2", 0};
    BuiltInTexts texts_;
    NotingPrompts prompts_;
};

TEST_F(InstalledServerTest, UsersAddedChangedAndRenamedThroughThePageAreWhatTheServerKeeps) {
    sender_.SetPort(base_);
    ServerLogin login("127.0.0.2", base_);
    UsersPage page(sender_, texts_, prompts_, &login);
    AdminUser admin{"admin", std::nullopt, true, true, true, true, "", ""};
    AdminUser op{"operator", std::nullopt, true, false, true, false, "", ""};
    page.Load({admin, op}, "admin", "admin pw");
    page.show();

    page.AddUser();
    UserParamDialog& d = *page.userDialog();
    d.nameEdit->setText("Иван");
    d.passwordEdit->setText(" секрет ");
    d.activeBox->setChecked(true);
    d.listeningBox->setChecked(true);
    d.deletionBox->setChecked(true);
    d.allowedEdit->setText("101-105");
    d.descriptionEdit->setText("Бухгалтерия");
    page.SaveUser();
    ASSERT_TRUE(DataHas([](const qv::SettingsData& s) { return s.users.size() == 3; })) << Log();
    const qv::UserData ivan = Data().users[2];
    EXPECT_EQ(ivan.name, "Иван");
    EXPECT_EQ(std::vector<int>({ivan.active, ivan.listening, ivan.settings, ivan.deletion}),
              std::vector<int>({1, 1, 0, 1}));
    EXPECT_EQ(ivan.allowedLines, "101-105");
    EXPECT_EQ(ivan.description, "Бухгалтерия");
    EXPECT_EQ(Login("127.0.0.5", "Иван", "секрет"), "1") << "the password is sent trimmed";

    // A password change: only the new one works afterwards.
    page.view()->setCurrentIndex(page.model()->index(2, 0));
    page.ChangeCurrentUser();
    page.OpenPasswordDialog();
    PasswordDialog& p = *page.passwordDialog();
    p.oldEdit->setText("секрет");
    p.newEdit->setText("новый");
    p.confirmEdit->setText("новый");
    page.SavePassword();
    ASSERT_TRUE(DataHas([](const qv::SettingsData& s) {
        return s.users.size() == 3 && qv::VerifyPassword(s.users[2].password, "новый");
    }));
    EXPECT_EQ(Login("127.0.0.5", "Иван", "новый"), "1");
    EXPECT_EQ(Login("127.0.0.6", "Иван", "секрет"), "0");
    page.userDialog()->reject();

    // The administrator renames itself; the console logs in again, so the
    // server still serves its administrator's requests.
    page.view()->setCurrentIndex(page.model()->index(0, 0));
    page.ChangeCurrentUser();
    d.nameEdit->setText("chief");
    page.SaveUser();
    ASSERT_TRUE(DataHas([](const qv::SettingsData& s) { return !s.users.empty() && s.users[0].name == "chief"; }));
    EXPECT_TRUE(prompts_.messages.isEmpty()) << prompts_.messages.join("|").toStdString();
    page.view()->setCurrentIndex(page.model()->index(1, 0));
    page.DeleteCurrentUser();
    ASSERT_TRUE(DataHas([](const qv::SettingsData& s) { return s.users.size() == 2 && s.users[1].name == "Иван"; }))
        << "a request bound to the first user is served after the rename\n" << Log();
    EXPECT_EQ(Log().find("admin pw"), std::string::npos);
    EXPECT_EQ(Log().find("новый"), std::string::npos);
}

TEST_F(InstalledServerTest, ASettingsSaveChangesDataTheSqlIniAndTheZsKey) {
    sender_.SetPort(base_);
    SettingsPage page(sender_, texts_, prompts_);
    ConsoleGeneralSettings copy;
    copy.storageRoot = (root_.root() / "Storage").string();
    copy.numberSource = 1;
    copy.billingFolder = "/srv/tolvamir/";
    copy.quotaPercent = 100;
    copy.codecList1 = {{{7, 1, 8000, 8000, 1, 8, {}}, "CCITT u-Law (8000 Гц; 8 бит; Моно)"}};
    copy.syncDevices = {qvtest::kZsDevice};
    copy.syncSides = {Side::CO};
    page.Open(copy, true, true);
    page.show();
    page.spinEdit2->setValue(30);
    page.spinEdit3->setValue(80);
    page.radioButton4->click();
    page.edit8->setText("200-210");
    page.comboBox2->setCurrentIndex(1);
    page.comboBox1->setCurrentIndex(1);  // EXT
    page.edit4->setText("sqlhost");
    page.edit5->setText("sa");
    page.edit9->setText("pass=word");
    page.Save();

    ASSERT_TRUE(DataHas([](const qv::SettingsData& s) { return s.retentionDays == 30; })) << Log();
    const qv::SettingsData data = Data();
    EXPECT_EQ(data.quotaPercent, 80);
    EXPECT_EQ(data.numberSource, 1);
    EXPECT_EQ(data.billingFolder, "/srv/tolvamir");
    EXPECT_EQ(data.recordRule, 1);
    EXPECT_EQ(data.inclusionList, "200-210");
    EXPECT_EQ(data.exclusionList, ";");
    EXPECT_EQ(data.zmTargetFormat.formatTag, 7);
    EXPECT_EQ(data.otherTargetFormat.formatTag, 6);
    EXPECT_EQ(data.otherTargetFormat.avgBytesPerSec, 16000u);
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(root_.DataFolder() / "ZS").substr(82, 1) == "+"; }, 20s));
    auto sql = qv::ReadSqlServerIni(root_.DataFolder() / "sql server.ini");
    ASSERT_TRUE(sql);
    EXPECT_EQ(sql->serverName, "sqlhost");
    EXPECT_FALSE(sql->windowsAuthorization);
    EXPECT_EQ(sql->user, "sa");
    // The password stands protected under the installation's key.
    EXPECT_TRUE(qv::IsProtectedSqlPassword(sql->password));
    auto revealed = qv::RevealSqlPassword(sql->password, root_.root());
    ASSERT_TRUE(revealed) << revealed.error().message;
    EXPECT_EQ(*revealed, "pass=word");
    EXPECT_EQ(Log().find("pass=word"), std::string::npos);
    EXPECT_EQ(page.Copy().syncSides, std::vector<Side>{Side::EXT});
}

}  // namespace
}  // namespace qvconsole::admin::test
