// The console against the real QVHttp on a throwaway installation: one ZS
// recorder of 30 lines, a second language in Language.db. A wrong password
// gives text 144; the right one 30 rows, ports 1 to 30, in the language
// `conlan` names; a recording being made in TempData marks its row busy
// until it is handed over; closing sends Logout (the server forgets the
// console) and writes `conlan`, and the next start uses that language.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QMessageBox>
#include <QPushButton>

#include "common/device_slot_file.h"
#include "common/settings_data_file.h"
#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "console/records/menu_link.h"
#include "tests/console/support/page_fixtures.h"
#include "tests/console/support/visible_message.h"
#include "tests/console/support/zs_installation.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

using namespace qvconsole;
using qvconsole::test::VisibleMessage;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kZs = "KOLVEN_ZS100300";
constexpr const char* kPassword = "right pw";

using qvconsole::test::VisibleMessage;

}  // namespace

class ConsoleServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qv::test::InstallRoot> root_;
    qv::test::ChildProcess server_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<MainWindow> window_;

    std::string HttpLog() const { return qv::test::ReadFileBytes(root_->HttpFolder() / "QVHttp.log"); }

    void StartConsole() {
        window_ = std::make_unique<MainWindow>([](DevicePageContext c) { return std::make_unique<LineTablePage>(c); },
                                               UserDataFolder(), root_->root(), ports_);
        window_->connectDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_->connectDialog()));
    }
    void Connect(const QString& password) {
        window_->connectDialog()->edit1()->setText("Administrator");
        window_->connectDialog()->edit2()->setText(password);
        window_->connectDialog()->edit3()->setText("127.0.0.1");
        QTest::keyClick(window_->connectDialog()->edit3(), Qt::Key_Return);
    }
    LineTablePage& Page() { return static_cast<LineTablePage&>(window_->devicePage()); }
    QString Cell(int row, int column) {
        return Page().model()->data(Page().model()->index(row, column), Qt::DisplayRole).toString();
    }
    bool Busy(int row) { return window_->lines().busy(row); }
    void Shot(const QString& name) {
        QTest::qWait(100);  // pending layouts first
        QVERIFY(window_->grab().save(QString(QV_CONSOLE_SHOTS) + "/" + name + ".png"));
    }

private slots:
    void initTestCase() {
        root_ = std::make_unique<qv::test::InstallRoot>();
        const fs::path data = root_->DataFolder();
        QVERIFY(qvconsole::test::PrepareZsInstallation(*root_, "Administrator", kPassword, kZs));
        // A second language beside the built-in Russian one.
        QProcess sqlite;
        sqlite.start("sqlite3", {QString::fromStdString((data / "Language.db").string()),
                                 "ALTER TABLE TableLan ADD COLUMN \"English\" TEXT;"
                                 " UPDATE TableLan SET \"English\" = 'E:' || \"Русский\";"});
        QVERIFY(sqlite.waitForFinished(20000));
        QCOMPARE(sqlite.exitCode(), 0);
        const std::uint16_t base = qv::test::FreePortBase();
        ports_ = {base, static_cast<std::uint16_t>(base + 1)};
        server_ = root_->Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(base)}});
        QVERIFY2(qv::test::WaitUntil([&] { return HttpLog().find("QVHttp запущен") != std::string::npos; }, 60s),
                 HttpLog().c_str());
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", home_->path().toUtf8() + "/data");
        qputenv("XDG_CONFIG_HOME", home_->path().toUtf8() + "/config");
        qputenv("XDG_RUNTIME_DIR", home_->path().toUtf8());
        // The last console was closed in English.
        WriteWholeFile(UserDataFolder() / "conlan",
                       ConlanBytes({"English", "c", "u", "p", "s", "b", "E:Ошибка соединения.",
                                    "E:Неправильное имя или пароль!"}));
    }
    void cleanupTestCase() {
        window_.reset();
        server_.Stop();
        root_.reset();
    }

    void aWrongPasswordShowsText144() {
        StartConsole();
        Connect("wrong pw");
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), 30000);
        QCOMPARE(VisibleMessage()->text(), QString("E:Неправильное имя или пароль!"));
        VisibleMessage()->close();
        QVERIFY(!window_->loggedIn());
        window_.reset();
    }

    void theRightPasswordShowsTheLinesAndTheirBusyMarks() {
        StartConsole();
        Connect(kPassword);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 30000);
        QCOMPARE(Page().model()->rowCount(), 30);
        for (int r = 0; r < 30; ++r) {
            QCOMPARE(Cell(r, 2), QString::number(r + 1));
            QCOMPARE(Cell(r, 1), QString("Line %1").arg(r + 1));
        }
        QCOMPARE(window_->languages().name(), std::string("English"));
        QCOMPARE(window_->menuItem("Label4")->text(), QString("E:УСТРОЙСТВА/ЛИНИИ"));
        QCOMPARE(window_->languageBox()->count(), 2);
        Shot("server-login-en");

        // A recording under way on line 5 marks its row until it is handed over.
        const fs::path recording = root_->TempData() / ("302.01.2027 10 15 30 " + std::string(kZs) + " - 5.wav");
        qv::test::WriteFileBytes(recording, std::string(44, '\0'));
        QTRY_VERIFY_WITH_TIMEOUT(Busy(4), 20000);
        QVERIFY(!Busy(3));
        Shot("server-busy-line");
        fs::path handed = recording;
        handed.replace_filename("0" + recording.filename().string().substr(1));
        fs::rename(recording, handed);
        QTRY_VERIFY_WITH_TIMEOUT(!Busy(4), 20000);

        // Back to Russian: every caption follows.
        window_->languageBox()->setCurrentText("Русский");
        QCOMPARE(window_->menuItem("Label4")->text(), QString("УСТРОЙСТВА/ЛИНИИ"));
        QCOMPARE(Page().model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString("НАБР./ВХ. НОМЕР"));
        Shot("server-login-ru");
        window_->languageBox()->setCurrentText("English");
        QCOMPARE(window_->menuItem("Label4")->text(), QString("E:УСТРОЙСТВА/ЛИНИИ"));

        const std::string ondata = qv::test::ReadFileBytes(root_->DataFolder() / "ondata");
        QVERIFY(ondata.find("Administrator") != std::string::npos);
        window_->close();
        window_.reset();
        // Logout: the server no longer lists the console.
        QVERIFY(qv::test::WaitUntil(
            [&] {
                return qv::test::ReadFileBytes(root_->DataFolder() / "ondata").find("Administrator") ==
                       std::string::npos;
            },
            20s));
        const ConlanTexts conlan = ParseConlan(ReadWholeFile(UserDataFolder() / "conlan").value_or(""));
        QCOMPARE(*conlan[kConlanLanguage], std::string("English"));
        QCOMPARE(*conlan[kConlanCaption], std::string("E:Подключение к серверу"));
        QCOMPARE(*conlan[kConlanLoginError], std::string("E:Неправильное имя или пароль!"));
    }

    void aNameReachesTheSlotRecordAndStatesFollowTheSlotFile() {
        StartConsole();
        Connect(kPassword);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 30000);
        auto* content = Page().content();
        auto label = [&](const QString& name) { return content->findChild<QLabel*>(name); };
        QVERIFY(label(QString("b") + kZs));
        QCOMPARE(label(QString("i") + kZs)->text(), QString("E:ПОДКЛЮЧЕНО"));

        // A name typed into row 5 reaches the recorder's slot record.
        QLineEdit* editor = qvconsole::test::OpenNameEditor(Page().table(), 4);
        QVERIFY(editor);
        qvconsole::test::TypeKeys(editor, "Касса 5");
        QTest::keyClick(editor, Qt::Key_Return);
        auto slotName = [&](std::uint32_t line) {
            auto file = qv::DeviceSlotFile::Open(root_->DataFolder(), qv::SlotFileKind::ZS,
                                                  qv::DeviceSlotFile::Access::Read);
            if (!file) return std::string("<") + file.error().message + ">";
            return file->ReadText(0, qv::SlotField::LineName, line).value_or("<unreadable>");
        };
        QTRY_COMPARE_WITH_TIMEOUT(slotName(4), std::string("Касса 5"), 20000);
        QCOMPARE(slotName(3), std::string("Line 4"));

        // The recorder unplugged: its block says so and its rows turn grey.
        {
            auto file = qv::DeviceSlotFile::Open(root_->DataFolder(), qv::SlotFileKind::ZS,
                                                  qv::DeviceSlotFile::Access::Update);
            QVERIFY(file);
            QVERIFY(file->Write(0, qv::SlotField::Presence, 0, "-"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(label(QString("i") + kZs)->text(), QString("E:ОТКЛЮЧЕНО"), 30000);
        QVERIFY(!window_->lines().row(0).enabled);
        // A recorder plugged in later gets its block and rows.
        {
            auto file = qv::DeviceSlotFile::Open(root_->DataFolder(), qv::SlotFileKind::ZS,
                                                  qv::DeviceSlotFile::Access::Update);
            QVERIFY(file);
            QVERIFY(file->WriteText(1, qv::SlotField::DeviceId, 0, "KOLVEN_ZS100301"));
            QVERIFY(file->Write(1, qv::SlotField::Presence, 0, "+"));
            QVERIFY(file->Write(0, qv::SlotField::Presence, 0, "+"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(label("bKOLVEN_ZS100301") != nullptr, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(Page().model()->rowCount(), 60, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(label(QString("i") + kZs)->text(), QString("E:ПОДКЛЮЧЕНО"), 30000);
        Shot("server-device-page");
        window_->close();
        window_.reset();
    }

    void theNextStartUsesTheLastLanguage() {
        StartConsole();
        // The dialog in the language of the last run; "Русский" comes first
        // in the store, so only `conlan` can choose English.
        QCOMPARE(window_->connectDialog()->windowTitle(), QString("E:Подключение к серверу"));
        Connect(kPassword);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 30000);
        QCOMPARE(window_->languages().name(), std::string("English"));
        QCOMPARE(window_->languageBox()->currentText(), QString("English"));
        window_->close();
        window_.reset();
    }
};

QTEST_MAIN(ConsoleServerTest)
#include "console_server_test.moc"
