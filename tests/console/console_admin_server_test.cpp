// The main window's users and general settings pages against the real
// QVHttp on a throwaway installation with one ZS recorder: what the
// administrator changes through the console is what the next start finds.
// A user added through the users page logs in with exactly its rights (the
// menu items and the popup's items enabled or not); after a password change
// only the new password is taken; a settings save changes `data`,
// `sql server.ini` and the ZS record's side byte, and the next login shows the
// saved values on the page; after the logged-in administrator renamed itself
// its records query is still answered. Pictures of the pages and dialogs as
// the operator sees them go to the console's screenshot folder.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>

#include <atomic>

#include "common/device_slot_file.h"
#include "common/password.h"
#include "common/settings_data_file.h"
#include "common/sql_password.h"
#include "common/sql_server_ini.h"
#include "common/text.h"
#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/grid/open_query.h"
#include "console/records/main_window.h"
#include "console/records/menu_link.h"
#include "tests/console/support/visible_message.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

using namespace qvconsole;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kZs = "KOLVEN_ZS000123";
constexpr std::uint32_t kExtensionLinesByte = 82;

// Waits for `done` while the window's events run (the pages act on what the
// request queue reports back).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
}

using qvconsole::test::VisibleMessage;

}  // namespace

class ConsoleAdminServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qv::test::InstallRoot> root_;
    qv::test::ChildProcess server_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<MainWindow> window_;
    std::atomic<int> recordsStreams_{0};

    std::string HttpLog() const { return qv::test::ReadFileBytes(root_->HttpFolder() / "QVHttp.log"); }
    qv::SettingsData Data() const {
        auto data = qv::ReadSettingsDataFile(root_->DataFolder() / "data");
        return data ? *data : qv::SettingsData{};
    }
    bool DataHas(const std::function<bool(const qv::SettingsData&)>& what) const {
        return WaitFor([&] { return what(Data()); }, 30s);
    }
    // The server's list of logged-in consoles (Windows-1251 on disk).
    std::string OnData() const { return qv::Cp1251ToUtf8(qv::test::ReadFileBytes(root_->DataFolder() / "ondata")); }

    void StartConsole() {
        window_ = std::make_unique<MainWindow>([](DevicePageContext c) { return std::make_unique<LineTablePage>(c); },
                                               UserDataFolder(), root_->root(), ports_);
        window_->SetRecordsStreamHook([this](qv::platform::Connection& c) {
            std::string rest(1, '\0');
            while (c.ReadExact(rest)) {
            }
            ++recordsStreams_;
        });
        window_->connectDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_->connectDialog()));
    }
    void Connect(const QString& user, const QString& password) {
        window_->connectDialog()->edit1()->setText(user);
        window_->connectDialog()->edit2()->setText(password);
        window_->connectDialog()->edit3()->setText("127.0.0.1");
        QTest::keyClick(window_->connectDialog()->edit3(), Qt::Key_Return);
    }
    // A new console that logs in as `user`; false when the window did not come.
    bool LogIn(const QString& user, const QString& password) {
        StartConsole();
        Connect(user, password);
        if (!QTest::qWaitFor([&] { return window_->isVisible() || VisibleMessage(); }, 30000)) return false;
        if (!window_->isVisible()) return false;
        return QTest::qWaitForWindowExposed(window_.get());
    }
    // Closing sends Logout; the server forgets the console before the next.
    void CloseConsole() {
        const bool loggedIn = window_->loggedIn();
        const std::string name = window_->connectDialog()->userName().toStdString();
        window_->close();
        window_.reset();
        if (loggedIn)
            QVERIFY(WaitFor([&] { return OnData().find(name) == std::string::npos; }, 20s));
    }
    void Click(const char* item) {
        MenuLink* link = window_->menuItem(item);
        QVERIFY(link && link->isEnabled());
        QTest::mouseClick(link, Qt::LeftButton);
    }
    void Shot(QWidget* widget, const QString& name) {
        QTest::qWait(150);  // pending layouts and paints first
        QVERIFY(widget->grab().save(QString(QV_CONSOLE_SHOTS) + "/" + name + ".png"));
    }
    // The screen with the window and the dialog over it.
    void ScreenShot(const QString& name) {
        QTest::qWait(150);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(QString(QV_CONSOLE_SHOTS) + "/" + name + ".png"));
    }
    admin::UsersPage& Users() { return *window_->usersPage(); }
    admin::SettingsPage& Settings() { return *window_->settingsPage(); }
    QStackedWidget* Pages() { return window_->findChild<QStackedWidget*>(); }
    void SelectUser(const std::string& name) {
        const int row = Users().model()->FindUser(name);
        QVERIFY(row >= 0);
        Users().view()->setCurrentIndex(Users().model()->index(row, 0));
    }

private slots:
    void initTestCase() {
        root_ = std::make_unique<qv::test::InstallRoot>();
        const fs::path data = root_->DataFolder();
        fs::create_directories(root_->root() / "Storage");
        auto settings = qv::ReadSettingsDataFile(data / "data");
        QVERIFY(settings);
        auto hash = qv::HashPassword("admin pw");
        QVERIFY(hash);
        settings->users = {{"Administrator", *hash, "", "", 1, 1, 1, 1}};
        settings->storageRoot = (root_->root() / "Storage").string();
        QVERIFY(qv::WriteSettingsDataFile(data / "data", *settings));
        qv::test::WriteFileBytes(data / "ZS", qv::NewSlotFileContent(qv::SlotFileKind::ZS));
        {
            auto zs = qv::DeviceSlotFile::Open(data, qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
            QVERIFY(zs);
            QVERIFY(zs->WriteText(0, qv::SlotField::DeviceId, 0, kZs));
            QVERIFY(zs->WriteByte(0, qv::SlotField::Presence, 0, '+'));
            QVERIFY(zs->WriteText(0, qv::SlotField::LineName, 0, "Sales 1"));
        }
        const fs::path stub = root_->root() / "systemctl.stub";
        qv::test::WriteFileBytes(stub, "#!/bin/sh\nexit 0\n");
        const fs::path systemctl = root_->InstallProgram(stub, root_->root(), "systemctl");
        const std::uint16_t base = qv::test::FreePortBase();
        ports_ = {base, static_cast<std::uint16_t>(base + 1)};
        server_ = root_->Start("qvhttp", {},
                               {{"QV_PORT_BASE", std::to_string(base)}, {"QV_SYSTEMCTL", systemctl.string()}});
        QVERIFY2(qv::test::WaitUntil([&] { return HttpLog().find("QVHttp запущен") != std::string::npos; }, 60s),
                 HttpLog().c_str());
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", home_->path().toUtf8() + "/data");
        qputenv("XDG_CONFIG_HOME", home_->path().toUtf8() + "/config");
        qputenv("XDG_RUNTIME_DIR", home_->path().toUtf8());
    }
    void cleanupTestCase() {
        window_.reset();
        server_.Stop();
        root_.reset();
    }

    void usersAddedByTheAdministratorLogInWithExactlyTheirRights() {
        QVERIFY(LogIn("Administrator", "admin pw"));
        QVERIFY(window_->menuItem("Label5")->isEnabled());
        QVERIFY(window_->menuItem("Label13")->isEnabled());
        Click("Label5");
        QCOMPARE(Pages()->currentWidget(), static_cast<QWidget*>(window_->usersPage()));
        QTRY_VERIFY(Users().view()->hasFocus());
        QVERIFY(Users().addAction()->isEnabled());
        QCOMPARE(Users().model()->rowCount(), 1);

        struct NewUser {
            QString name, password;
            bool listening, settings, deletion;
        };
        const NewUser added[] = {{"Оператор", " op pw ", true, false, true}, {"Инженер", "eng pw", false, true, false}};
        for (const NewUser& u : added) {
            Users().addAction()->trigger();
            admin::UserParamDialog& d = *Users().userDialog();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(d.nameEdit), 10000);
            d.nameEdit->setText(u.name);
            d.passwordEdit->setText(u.password);
            d.activeBox->setChecked(true);
            d.listeningBox->setChecked(u.listening);
            d.settingsBox->setChecked(u.settings);
            d.deletionBox->setChecked(u.deletion);
            d.allowedEdit->setText("101-105");
            d.descriptionEdit->setText("Смена 1");
            if (u.name == "Оператор") ScreenShot("admin-user-dialog");
            QTest::mouseClick(d.okButton, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(Users().model()->FindUser(u.name.toStdString()) > 0, 20000);
        }
        QVERIFY(DataHas([](const qv::SettingsData& s) { return s.users.size() == 3; }));
        QCOMPARE(Data().users[1].name, std::string("Оператор"));
        QCOMPARE(Data().users[1].allowedLines, std::string("101-105"));
        QCOMPARE(Data().users[1].description, std::string("Смена 1"));
        Shot(window_.get(), "admin-users-page");
        CloseConsole();

        struct Expect {
            QString name, password;
            bool listening, settings, deletion;
        };
        const Expect expected[] = {{"Оператор", "op pw", true, false, true}, {"Инженер", "eng pw", false, true, false}};
        for (const Expect& e : expected) {
            QVERIFY2(LogIn(e.name, e.password), qPrintable(e.name));
            QVERIFY(!window_->rights().administrator);
            QCOMPARE(window_->rights().listening, e.listening);
            QCOMPARE(window_->rights().settings, e.settings);
            QCOMPARE(window_->rights().deletion, e.deletion);
            QCOMPARE(window_->menuItem("Label5")->isEnabled(), e.settings);
            QCOMPARE(window_->menuItem("Label13")->isEnabled(), e.settings);
            if (e.settings) {
                // A user with the settings right sees the users but changes none.
                Click("Label5");
                QVERIFY(window_->usersPage()->isVisible());
                QCOMPARE(Users().model()->rowCount(), 3);
                QVERIFY(!Users().addAction()->isEnabled());
                QVERIFY(!Users().changeAction()->isEnabled());
                QVERIFY(!Users().deleteAction()->isEnabled());
                Click("Label13");
                QVERIFY(window_->settingsPage()->isVisible());
                QVERIFY(Settings().cxButton1->isEnabled());
            }
            Shot(window_.get(), QString("admin-rights-%1").arg(e.settings ? "settings" : "none"));
            CloseConsole();
        }
    }

    void afterAPasswordChangeOnlyTheNewPasswordIsTaken() {
        QVERIFY(LogIn("Administrator", "admin pw"));
        Click("Label5");
        SelectUser("Оператор");
        Users().changeAction()->trigger();
        admin::UserParamDialog& d = *Users().userDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::mouseClick(d.changePasswordButton, Qt::LeftButton);
        admin::PasswordDialog& p = *Users().passwordDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        // This run never knew the operator's password: the old one is not asked.
        QVERIFY(!p.oldEdit->isEnabled());
        QCOMPARE(p.newEdit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(p.newEdit, "new pw");
        QTest::keyClicks(p.confirmEdit, "new pw");
        ScreenShot("admin-password-dialog");
        QTest::mouseClick(p.okButton, Qt::LeftButton);
        QVERIFY(DataHas([](const qv::SettingsData& s) {
            return s.users.size() == 3 && qv::VerifyPassword(s.users[1].password, "new pw");
        }));
        d.reject();
        CloseConsole();

        StartConsole();
        Connect("Оператор", "op pw");
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), 30000);
        QCOMPARE(VisibleMessage()->text(), window_->connectDialog()->loginErrorText());
        VisibleMessage()->close();
        QVERIFY(!window_->loggedIn());
        CloseConsole();
        QVERIFY(LogIn("Оператор", "new pw"));
        CloseConsole();
        QVERIFY(HttpLog().find("new pw") == std::string::npos);
    }

    void aSettingsSaveReachesTheServerAndTheNextLogin() {
        const std::string zsBefore = qv::test::ReadFileBytes(root_->DataFolder() / "ZS");
        QCOMPARE(zsBefore.substr(kExtensionLinesByte, 1), std::string("-"));
        QVERIFY(LogIn("Administrator", "admin pw"));
        Click("Label13");
        QVERIFY(Pages()->currentWidget()->isAncestorOf(window_->settingsPage()));
        QVERIFY(window_->settingsPage()->isVisible());
        QVERIFY(!window_->findChild<QWidget*>("PaintBox1")->isVisible());
        QCOMPARE(Settings().comboBox4->currentText(), QString(kZs));
        // The page for each number source.
        const std::pair<QRadioButton*, const char*> sources[] = {
            {Settings().radioButton1, "none"}, {Settings().radioButton6, "cti"}, {Settings().radioButton2, "billing"}};
        for (auto [button, name] : sources) {
            button->click();
            QVERIFY(button->isChecked());
            Shot(window_.get(), QString("admin-settings-%1").arg(name));
        }
        {
            // Line analysis has no button of its own; a copy holding it shows none chosen.
            admin::ConsoleGeneralSettings lineAnalysis = window_->settingsCopy();
            lineAnalysis.numberSource = 2;
            Settings().Open(lineAnalysis, window_->serverIsLocal(), true);
            Shot(window_.get(), "admin-settings-line-analysis");
            Settings().Open(window_->settingsCopy(), window_->serverIsLocal(), true);
        }
        Settings().radioButton2->click();
        Settings().spinEdit2->setValue(30);
        Settings().spinEdit3->setValue(80);
        Settings().edit6->setText("/srv/tolvamir/");
        Settings().radioButton4->click();
        QVERIFY(Settings().edit8->isEnabled());
        Settings().edit8->setText("200-210");
        Settings().comboBox1->setCurrentText("EXT");
        Settings().edit4->setText("sqlhost");
        Settings().edit5->setText("sa");
        Settings().edit9->setText("pass=word");
        QTest::mouseClick(Settings().cxButton1, Qt::LeftButton);

        QVERIFY2(DataHas([](const qv::SettingsData& s) { return s.retentionDays == 30; }), HttpLog().c_str());
        const qv::SettingsData data = Data();
        QCOMPARE(data.quotaPercent, 80);
        QCOMPARE(data.numberSource, 1);
        QCOMPARE(data.billingFolder, std::string("/srv/tolvamir"));
        QCOMPARE(data.recordRule, 1);
        QCOMPARE(data.inclusionList, std::string("200-210"));
        QVERIFY(WaitFor(
            [&] { return qv::test::ReadFileBytes(root_->DataFolder() / "ZS").substr(kExtensionLinesByte, 1) == "+"; },
            20s));
        auto sql = qv::ReadSqlServerIni(root_->DataFolder() / "sql server.ini");
        QVERIFY(sql);
        QCOMPARE(sql->serverName, std::string("sqlhost"));
        QCOMPARE(sql->user, std::string("sa"));
        // The password stands protected in the file, never in the clear.
        QVERIFY(qv::IsProtectedSqlPassword(sql->password));
        auto revealed = qv::RevealSqlPassword(sql->password, root_->root());
        QVERIFY(revealed);
        QCOMPARE(*revealed, std::string("pass=word"));
        // The console's own copy follows the save.
        QCOMPARE(window_->settings().retentionDays, 30);
        QCOMPARE(window_->sql().server, std::string("sqlhost"));
        QCOMPARE(window_->settingsCopy().syncSides, std::vector<admin::Side>{admin::Side::EXT});
        QVERIFY(HttpLog().find("pass=word") == std::string::npos);
        CloseConsole();

        QVERIFY(LogIn("Administrator", "admin pw"));
        Click("Label13");
        QCOMPARE(Settings().spinEdit2->value(), 30);
        QCOMPARE(Settings().spinEdit3->value(), 80);
        QVERIFY(Settings().radioButton2->isChecked());
        QCOMPARE(Settings().edit6->text(), QString("/srv/tolvamir"));
        QVERIFY(Settings().radioButton4->isChecked());
        QCOMPARE(Settings().edit8->text(), QString("200-210"));
        QCOMPARE(Settings().comboBox1->currentText(), QString("EXT"));
        QCOMPARE(Settings().edit4->text(), QString("sqlhost"));
        QCOMPARE(Settings().edit5->text(), QString("sa"));
        QCOMPARE(Settings().edit9->text(), QString("pass=word"));
        QCOMPARE(Settings().edit9->echoMode(), QLineEdit::Password);
        Shot(window_.get(), "admin-settings-saved");
        CloseConsole();
    }

    void theRenamedAdministratorsQueryIsStillAnswered() {
        QVERIFY(LogIn("Administrator", "admin pw"));
        Click("Label5");
        SelectUser("Administrator");
        Users().changeAction()->trigger();
        admin::UserParamDialog& d = *Users().userDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.nameEdit->setText("Главный");
        QTest::mouseClick(d.okButton, Qt::LeftButton);
        QVERIFY(DataHas([](const qv::SettingsData& s) { return !s.users.empty() && s.users[0].name == "Главный"; }));
        // The console logged in again: the server's registry has the new name.
        QVERIFY2(WaitFor([&] { return OnData().find("Главный") != std::string::npos; }, 20s),
                 OnData().c_str());
        QVERIFY(!VisibleMessage());

        // A records query of this console (its address) is answered on its
        // push port.
        const int before = recordsStreams_;
        {
            auto c = qv::test::ConnectFrom("127.0.0.1", ports_.request);
            QVERIFY(c.WriteAll(QueryRecordsBytes(QueryRequest{})));
            qv::test::ReadUntilClosed(c);
        }
        QTRY_VERIFY_WITH_TIMEOUT(recordsStreams_ > before, 30000);
        QCOMPARE(Users().model()->User(0).name, std::string("Главный"));
        window_->close();
        window_.reset();
    }
};

QTEST_MAIN(ConsoleAdminServerTest)
#include "console_admin_server_test.moc"
