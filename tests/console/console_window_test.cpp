// The console's windows under Xvfb against a scripted QVHttp: the connect
// dialog and its remembered files, the login's outcomes (refused, failed in
// every way a server can fail, accepted), the line table after the intake
// and under pushes, the language switch, and the end: Logout and `conlan`,
// or nothing before a login. Screenshots go to the build folder.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <cstdlib>

#include "common/text.h"
#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "console/records/menu_link.h"
#include "console/records/progress_window.h"
#include "platform/process/process.h"
#include "tests/console/support/user_home.h"
#include "tests/console/support/dump_bytes.h"
#include "tests/console/support/visible_message.h"
#include "tests/console/support/fake_qvhttp.h"
#include "tests/console/support/visible_message.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

using namespace qvconsole;
using namespace qvconsole::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(std::string)

namespace {

constexpr const char* kZs = "KOLVEN_ZS100300";
constexpr const char* kZk = "KOLVEN_ZK000003";

std::string Code(char c) { return F(std::string(1, c), 2); }

using qvconsole::test::VisibleMessage;

void Shot(QWidget* widget, const QString& name) {
    QTest::qWait(100);  // pending layouts first
    QVERIFY(widget->grab().save(QString(QV_CONSOLE_SHOTS) + "/" + name + ".png"));
}

DumpFixture TwoRecorders() {
    DumpFixture d;
    d.languages = {LanguageOf("Русский"), LanguageOf("English", "E:")};
    d.users = {User("Administrator"), User("oper", false, false, false)};
    d.lines = ThirtyLines(kZs);
    for (int i = 1; i <= 8; ++i) {
        FixtureLine l;
        l.deviceId = kZk;
        l.name = std::to_string(100 + i);
        l.enabled = i == 8 ? "0" : "1";
        d.lines.push_back(l);
    }
    d.lines[1].busy = "1";
    d.lines[1].callInfo = true;
    d.lines[1].numberB = "201";
    d.lines[1].numberA = "";
    return d;
}

}  // namespace

// Takes the URLs the console asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

class ConsoleWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;
    fs::path folder_;
    qv::ConsolePorts ports_;
    std::unique_ptr<FakeQvHttp> server_;
    std::unique_ptr<MainWindow> window_;

    void StartConsole() {
        window_ = std::make_unique<MainWindow>(
            [](DevicePageContext c) { return std::make_unique<LineTablePage>(c); }, folder_,
            fs::path(home_->path().toStdString()), ports_);
        window_->connectDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_->connectDialog()));
    }
    void StartServer(const std::string& reply, LoginScript script = LoginScript::Answer) {
        server_ = std::make_unique<FakeQvHttp>("127.0.0.1", ports_.request);
        server_->SetLogin(script, reply);
    }
    ConnectDialog* Dialog() { return window_->connectDialog(); }
    void Type(const QString& user, const QString& password, const QString& host = "127.0.0.1") {
        Dialog()->edit1()->setText(user);
        Dialog()->edit2()->setText(password);
        Dialog()->edit3()->setText(host);
    }
    LineTablePage& Page() { return static_cast<LineTablePage&>(window_->devicePage()); }
    QString Cell(int row, int column) {
        return Page().model()->data(Page().model()->index(row, column), Qt::DisplayRole).toString();
    }
    bool Busy(int row) {
        return Page().model()->data(Page().model()->index(row, 1), Qt::BackgroundRole).value<QBrush>().color() ==
               QColor(170, 235, 170);
    }
    void LogIn(const DumpFixture& fixture) {
        StartServer(DumpBytes(fixture));
        StartConsole();
        Type("Administrator", "secret");
        QTest::keyClick(Dialog()->edit2(), Qt::Key_Return);  // Enter in the password edit connects
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 15000);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // QSettings finds its folder once per process: one for the whole run.
    QTemporaryDir configHome_;

private slots:
    void initTestCase() {
        QVERIFY(configHome_.isValid());
        qputenv("XDG_CONFIG_HOME", configHome_.path().toUtf8());
    }

    void init() {
        home_ = FreshUserHome(ports_);
        QVERIFY(home_);
        folder_ = UserDataFolder();
    }
    void cleanup() {
        if (QMessageBox* box = VisibleMessage()) box->close();
        window_.reset();
        server_.reset();
        home_.reset();
    }

    void theDialogRemembersWhatWasTyped() {
        StartConsole();
        QCOMPARE(Dialog()->edit1()->text(), QString("Administrator"));
        QCOMPARE(Dialog()->edit3()->text(), QString("localhost"));
        QCOMPARE(Dialog()->focusWidget(), static_cast<QWidget*>(Dialog()->edit1()));
        QCOMPARE(Dialog()->edit2()->echoMode(), QLineEdit::Password);
        Shot(Dialog(), "connect-dialog");
        StartServer("0");
        Type(" Оператор ", "pw", " 127.0.0.1 ");
        QTest::mouseClick(Dialog()->button1(), Qt::LeftButton);
        QVERIFY(server_->WaitForRequest("a", 10s));
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), 10000);
        // Written untrimmed before the connection, sent trimmed.
        QCOMPARE(ReadWholeFile(folder_ / "user").value_or(""), qv::Utf8ToCp1251(" Оператор "));
        QCOMPARE(ReadWholeFile(folder_ / "host").value_or(""), std::string(" 127.0.0.1 "));
        const RecordedRequest login = server_->Requests().front();
        QCOMPARE(login.fields, F("Оператор", 100) + F("pw", 100));
        VisibleMessage()->close();
        window_.reset();
        StartConsole();  // the next start shows the remembered texts, trimmed
        QCOMPARE(Dialog()->edit1()->text(), QString("Оператор"));
        QCOMPARE(Dialog()->edit3()->text(), QString("127.0.0.1"));
        QCOMPARE(Dialog()->edit2()->text(), QString());
    }

    void aWrongPasswordShowsTheLoginErrorOfTheLastLanguage() {
        std::array<std::string, 8> texts = {"English",  "Connect to server", "User name", "Password",
                                            "Server",   "Connect",           "Connection error.",
                                            "Wrong name or password!"};
        texts[2] = "";  // an empty entry keeps the dialog's own caption
        WriteWholeFile(folder_ / "conlan", ConlanBytes(texts));
        StartServer("0");
        StartConsole();
        QCOMPARE(Dialog()->windowTitle(), QString("Connect to server"));
        QCOMPARE(Dialog()->button1()->text(), QString("Connect"));
        Type("Administrator", "wrong");
        QTest::keyClick(Dialog()->edit1(), Qt::Key_Enter);
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), 10000);
        QCOMPARE(VisibleMessage()->text(), QString("Wrong name or password!"));
        QCOMPARE(VisibleMessage()->windowTitle(), QString("QVConsole"));
        Shot(VisibleMessage(), "wrong-password");
        QTest::keyClick(VisibleMessage(), Qt::Key_Return);  // Enter is OK
        QTRY_VERIFY(!VisibleMessage());
        QVERIFY(Dialog()->isVisible());
        QVERIFY(Dialog()->button1()->isEnabled());
        QVERIFY(!window_->isVisible());
    }

    void aFailingServerGivesTheConnectionError_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("withinMs");
        QTest::newRow("absent") << 0 << 8000;
        QTest::newRow("silent") << 1 << 16000;
        QTest::newRow("one then garbage") << 2 << 8000;
        QTest::newRow("closing mid-dump") << 3 << 8000;
    }
    void aFailingServerGivesTheConnectionError() {
        QFETCH(int, kind);
        QFETCH(int, withinMs);
        const std::string dump = DumpBytes(TwoRecorders());
        if (kind == 1) StartServer("", LoginScript::Silent);
        if (kind == 2) StartServer("1garbage!");
        if (kind == 3) StartServer(dump, LoginScript::CloseMidway);
        StartConsole();
        Type("Administrator", "secret");
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(Dialog()->button1(), Qt::LeftButton);
        QVERIFY(!Dialog()->button1()->isEnabled());  // pending
        // The window keeps painting while the request is under way.
        QTest::qWait(200);
        QVERIFY(!Dialog()->grab().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), withinMs);
        QVERIFY(clock.elapsed() < withinMs);
        QVERIFY(VisibleMessage()->text().startsWith("Ошибка соединения.\n"));
        QVERIFY(VisibleMessage()->text().size() > QString("Ошибка соединения.\n").size());  // and the reason
        QVERIFY(Dialog()->button1()->isEnabled());
        QVERIFY(!window_->isVisible());
        QVERIFY(!window_->loggedIn());
    }

    void theLoginBuildsTheLineTable() {
        LogIn(TwoRecorders());
        QVERIFY(!Dialog()->isVisible());
        QCOMPARE(window_->size(), QSize(977, 627));
        QCOMPARE(Page().model()->rowCount(), 38);
        for (int r = 0; r < 30; ++r) QCOMPARE(Cell(r, 2), QString::number(r + 1));
        for (int r = 30; r < 38; ++r) QCOMPARE(Cell(r, 2), QString::number(r - 29));
        QCOMPARE(Cell(0, 1), QString("Линия 1"));
        QCOMPARE(Cell(0, 0), QString("выкл"));
        QVERIFY(Busy(1));
        QCOMPARE(Cell(1, 3), QString("201"));
        QCOMPARE(Cell(1, 4), QString("Вх.: ..."));
        QVERIFY(!Busy(0));
        QCOMPARE(Page().model()->data(Page().model()->index(37, 1), Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(Qt::gray));
        QVERIFY(window_->rights().administrator);
        QVERIFY(window_->serverIsLocal());
        QVERIFY(!window_->menuItem("Label3")->isEnabled());  // number source 2: no reports
        QVERIFY(window_->menuItem("Label13")->isEnabled());
        // The administrator manages the users; the settings page opens filled
        // from the dump, its save enabled.
        QVERIFY(window_->menuItem("Label5")->isEnabled());
        QVERIFY(window_->usersPage()->addAction()->isEnabled());
        QCOMPARE(window_->usersPage()->model()->rowCount(), static_cast<int>(window_->users().size()));
        QTest::mouseClick(window_->menuItem("Label13"), Qt::LeftButton);
        QVERIFY(window_->settingsPage()->isVisible());
        QVERIFY(window_->settingsPage()->cxButton1->isEnabled());
        QCOMPARE(window_->settingsPage()->Copy().numberSource, 2);
        QTest::mouseClick(window_->menuItem("Label4"), Qt::LeftButton);
        QVERIFY(Page().widget()->isVisible());
        QCOMPARE(window_->languageBox()->count(), 2);
        QCOMPARE(window_->menuItem("Label4")->pos(), QPoint(39, 159));
        QCOMPARE(window_->menuItem("Label18")->pos(), QPoint(39, 545));
        for (MenuLink* link : window_->findChildren<MenuLink*>()) QVERIFY(!link->accessibleName().isEmpty());
        QVERIFY(!Page().table()->accessibleName().isEmpty());
        Shot(window_.get(), "main-window-ru");
    }

    void pushesMarkRowsAndFillNumbers() {
        LogIn(TwoRecorders());
        const std::string from = "127.0.0.1";
        // ZK "21": port 2, channel 1 is the recorder's third line.
        QCOMPARE(SendPush(from, ports_.push, Code('b') + F(kZk, 30) + F("21", 2)), std::string("1"));
        QTRY_VERIFY_WITH_TIMEOUT(Busy(32), 10000);
        QCOMPARE(Cell(32, 2), QString("3"));
        QCOMPARE(SendPush(from, ports_.push, Code('k') + F(kZs, 30) + F("7", 2) + F("555", 40) + F("301", 30) +
                                                 F("0", 2)),
                 std::string());
        QTRY_COMPARE_WITH_TIMEOUT(Cell(6, 4), QString("Исх.: 555"), 10000);
        QCOMPARE(Cell(6, 3), QString("301"));
        // Call data 1.5 s before the line is marked busy still lands.
        QCOMPARE(SendPush(from, ports_.push, Code('c') + F("Линия 5", 30) + F("777", 40) + F("205", 40) + F("1", 2)),
                 std::string("1"));
        QTest::qWait(1500);
        QCOMPARE(Cell(4, 4), QString());
        QCOMPARE(SendPush(from, ports_.push, Code('b') + F(kZs, 30) + F("5", 2)), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(4, 4), QString("Вх.: 777"), 10000);
        QCOMPARE(Cell(4, 3), QString("205"));
        Shot(window_.get(), "main-window-pushes");
        // A ring's blink keeps the numbers; the end of the call clears them.
        QCOMPARE(SendPush(from, ports_.push, Code('d') + F("0", 2) + F(kZs, 30) + F("5", 2)), std::string("1"));
        QTRY_VERIFY_WITH_TIMEOUT(!Busy(4), 10000);
        QCOMPARE(Cell(4, 4), QString("Вх.: 777"));
        QCOMPARE(SendPush(from, ports_.push, Code('d') + F("1", 2) + F(kZs, 30) + F("5", 2)), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(4, 4), QString(), 10000);
    }

    void switchingTheLanguageRecaptionsAndClosingWritesConlan() {
        DumpFixture d = TwoRecorders();
        LogIn(d);
        QCOMPARE(window_->menuItem("Label4")->text(), QString("УСТРОЙСТВА/ЛИНИИ"));
        window_->languageBox()->setCurrentText("English");
        QCOMPARE(window_->menuItem("Label4")->text(), QString("E:УСТРОЙСТВА/ЛИНИИ"));
        QCOMPARE(Page().model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("E:ИМЯ ЛИНИИ"));
        QCOMPARE(Cell(0, 0), QString("E:выкл"));
        // The administration pages follow the language too.
        QCOMPARE(window_->usersPage()->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString::fromStdString("E:" + std::string(qv::kBuiltInTexts[58])));
        QCOMPARE(window_->settingsPage()->cxButton1->text(),
                 QString::fromStdString("E:" + std::string(qv::kBuiltInTexts[57])));
        Shot(window_.get(), "main-window-en");
        window_->close();
        QVERIFY(server_->WaitForRequest("j", 10s));
        const ConlanTexts conlan = ParseConlan(ReadWholeFile(folder_ / "conlan").value_or(""));
        QCOMPARE(*conlan[kConlanLanguage], std::string("English"));
        QCOMPARE(*conlan[kConlanCaption], "E:" + std::string(qv::kBuiltInTexts[102]));
        QCOMPARE(*conlan[kConlanLoginError], "E:" + std::string(qv::kBuiltInTexts[144]));
        // The next start: the dialog in that language, the login selects it.
        window_.reset();
        server_.reset();
        LogIn(d);
        QCOMPARE(window_->languages().name(), std::string("English"));
        QCOMPARE(window_->languageBox()->currentText(), QString("English"));
        QCOMPARE(window_->menuItem("Label4")->text(), QString("E:УСТРОЙСТВА/ЛИНИИ"));
    }

    void theRestartItemSendsItsRequestAndEndsTheConsole() {
        LogIn(TwoRecorders());
        QCOMPARE(window_->loginPassword(), std::string("secret"));
        QCOMPARE(window_->users().front().password, std::string("secret"));  // the dump had none
        QTest::mouseClick(window_->menuItem("Label18"), Qt::LeftButton);
        QVERIFY(server_->WaitForRequest("5", 10s));
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 10000);
        QVERIFY(server_->WaitForRequest("j", 10s));
        const auto requests = server_->Requests();
        QCOMPARE(requests.back().command, std::string("j"));
        QVERIFY(fs::exists(folder_ / "conlan"));
    }

    void theManualTheLogoAndTheAboutBox() {
        LogIn(TwoRecorders());
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QTest::mouseClick(window_->menuItem("Label8"), Qt::LeftButton);
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls[0].toLocalFile(), home_->path() + "/Quorvox6 Инструкция.pdf");
        QTest::mouseClick(window_->findChild<QPushButton*>("Image1"), Qt::LeftButton);
        QCOMPARE(catcher.urls.size(), 2);
        QCOMPARE(catcher.urls[1].scheme(), QString("https"));
        // The about box is modal; Enter presses its OK.
        QString caption;
        QTimer::singleShot(500, [&] {
            QWidget* about = QApplication::activeModalWidget();
            if (!about) return;
            caption = about->windowTitle();
            about->grab().save(QString(QV_CONSOLE_SHOTS) + "/about-box.png");
            QTest::keyClick(about, Qt::Key_Return);
        });
        QTest::mouseClick(window_->menuItem("Label9"), Qt::LeftButton);
        QCOMPARE(caption, QString("О программе"));
        QDesktopServices::unsetUrlHandler("file");
        QDesktopServices::unsetUrlHandler("https");
    }

    void theProgressWindowFillsInTenSecondsAndCloses() {
        LogIn(DumpFixture{});
        ProgressWindow* progress = window_->progressWindow();
        QElapsedTimer clock;
        clock.start();
        progress->StartTicking();
        QVERIFY(QTest::qWaitForWindowExposed(progress));
        QCOMPARE(progress->windowTitle(), QString("Загрузка..."));
        QCOMPARE(progress->size(), QSize(273, 25));
        QTRY_VERIFY_WITH_TIMEOUT(progress->bar()->value() >= 50, 20000);
        QVERIFY(progress->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 30000);
        QVERIFY(clock.elapsed() >= 9500);
        QCOMPARE(progress->bar()->value(), 0);  // reset for the next time
        QVERIFY(!progress->ticking());
    }

    void aUserWithoutTheSettingsRight() {
        StartServer(DumpBytes(TwoRecorders()));
        StartConsole();
        Type("oper", "pw");
        QTest::mouseClick(Dialog()->button1(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 15000);
        QVERIFY(!window_->rights().administrator);
        QVERIFY(!window_->rights().settings);
        QVERIFY(!window_->menuItem("Label13")->isEnabled());
        QVERIFY(!window_->menuItem("Label5")->isEnabled());
        // Nor may the users page's popup change anyone.
        QVERIFY(!window_->usersPage()->addAction()->isEnabled());
        QVERIFY(!window_->usersPage()->changeAction()->isEnabled());
        QVERIFY(!window_->usersPage()->deleteAction()->isEnabled());
    }

    void noLinesShowTheNoDevicesView() {
        DumpFixture d;
        d.numberSource = "3";
        LogIn(d);
        QCOMPARE(Page().model()->rowCount(), 4);
        QCOMPARE(Cell(0, 1), QString());
        QVERIFY(!window_->lines().linesPresent());
        QVERIFY(window_->menuItem("Label3")->isEnabled());  // CTI: reports
    }

    void escapeEndsBeforeALoginEvenAPendingOne() {
        StartServer("", LoginScript::Silent);
        StartConsole();
        Type("Administrator", "secret");
        QTest::mouseClick(Dialog()->button1(), Qt::LeftButton);
        QVERIFY(server_->WaitForRequest("a", 10s));
        QTest::keyClick(Dialog(), Qt::Key_Escape);
        QTRY_VERIFY(!Dialog()->isVisible());
        QVERIFY(!window_->isVisible());
        QElapsedTimer clock;
        clock.start();
        window_.reset();
        QVERIFY2(clock.elapsed() < 2000, "the end waited for the pending login");
        QCOMPARE(server_->CountOf("j"), std::size_t(0));
        QVERIFY(!fs::exists(folder_ / "conlan"));
    }

    void theDownloadFolderComesFromTheSettings_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("folder");
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QTest::newRow("a trailing slash dropped") << "/srv/rec/" << "/srv/rec";
        QTest::newRow("a trailing backslash dropped") << "/srv/rec\\" << "/srv/rec";
        QTest::newRow("blanks around") << "  /srv/rec  " << "/srv/rec";
        QTest::newRow("blank: the documents") << "   " << documents;
    }
    void theDownloadFolderComesFromTheSettings() {
        QFETCH(QString, value);
        QFETCH(QString, folder);
        {
            QSettings settings("Quorvox4", "QVConsole");
            settings.setValue("TempData", value);
        }
        LogIn(DumpFixture{});
        QCOMPARE(window_->downloadFolder(), folder);
        QSettings("Quorvox4", "QVConsole").remove("TempData");
    }

    void fetchedFilesAreDeletedAtTheEnd() {
        StartConsole();
        const fs::path file = fs::path(home_->path().toStdString()) / "rec.wav";
        WriteWholeFile(file, "RIFF");
        window_->AddDownloadedTempFile(file);
        window_.reset();
        QVERIFY(!fs::exists(file));
    }

    void aSecondStartShowsItsMessageAndEndsWithZero() {
        const fs::path program = qv::test::BuiltProgram("qvconsole");
        qv::platform::SpawnOptions options;
        options.stdoutPath = home_->path().toStdString() + "/first.out";
        options.stderrPath = options.stdoutPath;
        auto first = qv::platform::SpawnProcess(program.string(), options);
        QVERIFY(first);
        qv::test::ChildProcess firstChild(*first);
        auto windowsTitled = [](const QString& title) {
            QProcess tree;
            tree.start("xwininfo", {"-root", "-tree"});
            tree.waitForFinished(10000);
            return QString::fromUtf8(tree.readAllStandardOutput()).count("\"" + title + "\"");
        };
        // The first console's dialog and its (hidden) main window.
        QTRY_VERIFY_WITH_TIMEOUT(windowsTitled("Подключение к серверу") == 1, 20000);
        const int before = windowsTitled("QVConsole");
        options.stdoutPath = home_->path().toStdString() + "/second.out";
        options.stderrPath = options.stdoutPath;
        auto second = qv::platform::SpawnProcess(program.string(), options);
        QVERIFY(second);
        qv::test::ChildProcess secondChild(*second);
        QTRY_VERIFY_WITH_TIMEOUT(windowsTitled("QVConsole") == before + 1, 20000);  // the message box
        QCOMPARE(windowsTitled("Подключение к серверу"), 1);  // no second dialog
        QCOMPARE(secondChild.Stop(20s), std::optional<int>(0));
        QCOMPARE(firstChild.Stop(20s), std::optional<int>(0));
    }
};

QTEST_MAIN(ConsoleWindowTest)
#include "console_window_test.moc"
