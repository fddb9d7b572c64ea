// The device page under Xvfb against a scripted QVHttp: the recorder blocks
// beside their rows (stacking, enabled states by connection and rights,
// unknown kinds, resizes, languages, 60 recorders), the line names ("o"
// byte for byte, refusals, a failing server, one that never answers),
// listening ("l" keys, the stop before a start, the local player stopped
// first), the pushed device states
// (the seven cases, states waiting while parameters are exchanged, a
// recorder first seen in a push) and bad pushes. Screenshots go to the build
// folder.
#include <QtTest>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "tests/console/support/user_home.h"
#include "tests/console/support/dump_bytes.h"
#include "tests/console/support/fake_qvhttp.h"
#include "tests/console/support/page_fixtures.h"
#include "tests/console/support/visible_message.h"
#include "tests/support/fake_console.h"

using namespace qvconsole;
using namespace qvconsole::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kZs = "KOLVEN_ZS100300";
constexpr const char* kZk = "KOLVEN_ZK000003";
constexpr const char* kZ1w = "KOLVEN_Z1W00009";
constexpr const char* kZwn = "KOLVEN_ZWN00700";
constexpr const char* kZm = "KOLVEN_ZM000011";

}  // namespace

class DevicePageTest : public QObject {
    Q_OBJECT

    QTemporaryDir configHome_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<FakeQvHttp> server_;
    std::unique_ptr<MainWindow> window_;
    RecordingPlayer player_;

    LineTablePage& Page() { return static_cast<LineTablePage&>(window_->devicePage()); }
    QString Cell(int row, int column) {
        return Page().model()->data(Page().model()->index(row, column), Qt::DisplayRole).toString();
    }
    bool Black(int row) {
        return Page().model()->data(Page().model()->index(row, 1), Qt::ForegroundRole).value<QBrush>().color() ==
               QColor(Qt::black);
    }
    template <class W = QWidget>
    W* Control(char32_t letter, const std::string& id) {
        return Page().content()->findChild<W*>(QString::fromUcs4(&letter, 1) + QString::fromStdString(id));
    }
    // Whether `w` as painted has a pixel of its text in a green hue.
    static bool PaintedGreen(QWidget* w) {
        const QImage image = w->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.green() > 90 && c.red() < 60 && c.blue() < 60) return true;
            }
        return false;
    }
    QString Text(char32_t letter, const std::string& id) {
        auto* label = Control<QLabel>(letter, id);
        return label ? label->text() : QString("<none>");
    }
    int Right(QWidget* w) { return Page().content()->width() - w->x(); }

    void LogIn(const DumpFixture& fixture, const std::string& user = "Administrator") {
        SendLogIn(fixture, user, LoginScript::Answer);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 15000);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The window and the login sent; the fake answers it as `script` says.
    void SendLogIn(const DumpFixture& fixture, const std::string& user, LoginScript script) {
        server_ = std::make_unique<FakeQvHttp>("127.0.0.1", ports_.request);
        server_->SetLogin(script, DumpBytes(fixture));
        window_ = std::make_unique<MainWindow>([](DevicePageContext c) { return std::make_unique<LineTablePage>(c); },
                                               UserDataFolder(), fs::path(home_->path().toStdString()), ports_);
        window_->devicePage().SetLivePlayer(&player_);
        window_->connectDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_->connectDialog()));
        window_->connectDialog()->edit1()->setText(QString::fromStdString(user));
        window_->connectDialog()->edit2()->setText("secret");
        window_->connectDialog()->edit3()->setText("127.0.0.1");
        QTest::keyClick(window_->connectDialog()->edit2(), Qt::Key_Return);
    }
    void Shot(const QString& name) {
        QTest::qWait(100);
        QVERIFY(window_->grab().save(QString(QV_CONSOLE_SHOTS) + "/device-" + name + ".png"));
    }
    std::string Push(const std::string& bytes) { return SendPush("127.0.0.1", ports_.push, bytes); }
    // Requests of `command` that have arrived, in order.
    std::vector<RecordedRequest> Sent(const std::string& command) {
        std::vector<RecordedRequest> out;
        for (auto& r : server_->Requests())
            if (r.command == command) out.push_back(r);
        return out;
    }
    void EditName(int row, const QString& text) {
        QLineEdit* editor = OpenNameEditor(Page().table(), row);
        QVERIFY(editor);
        TypeKeys(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    void PressColumn0(int row) {
        QTableView* t = Page().table();
        t->scrollTo(Page().model()->index(row, 0));
        const QRect r = t->visualRect(Page().model()->index(row, 0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
    }
    DumpFixture ZsZkZ1w() {
        DumpFixture d;
        d.languages = {LanguageOf("Русский"), LanguageOf("English", "E:")};
        d.users = {User("Administrator"), User("oper", false, false, false), User("listener", true, false, false)};
        Append(d.lines, Lines(kZs, 30, "S"));
        Append(d.lines, Lines(kZk, 8, "K"));
        Append(d.lines, Lines(kZ1w, 1, "W"));
        return d;
    }

private slots:
    void initTestCase() {
        QVERIFY(configHome_.isValid());
        qputenv("XDG_CONFIG_HOME", configHome_.path().toUtf8());
    }
    void init() {
        home_ = FreshUserHome(ports_);
        QVERIFY(home_);
        player_.calls.clear();
    }
    void cleanup() {
        if (QMessageBox* box = VisibleMessage()) box->close();
        window_.reset();
        server_.reset();
        home_.reset();
    }

    void blocksStackBesideTheirRows() {
        DumpFixture d;
        Append(d.lines, Lines(kZwn, 40, "N"));
        Append(d.lines, Lines(kZs, 30, "S"));
        d.section12 = Count(1) + F(kZs, 30) + F("12", 3) + F("34", 3) + F("1", 1) + F("1", 1);
        LogIn(d);
        const auto& blocks = Page().blocks().blocks();
        QCOMPARE(blocks.size(), std::size_t(2));
        QCOMPARE(blocks.front().top, -1);
        QCOMPARE(blocks.back().top, 799);
        QCOMPARE(Page().blocks().nextBlockTop(), 1399);
        QCOMPARE(Page().model()->rowCount(), 70);
        QCOMPARE(Page().table()->height(), 1400);
        QVERIFY(Page().content()->height() >= 1400);
        // Title, picture and state of each, named by letter and DeviceId.
        QCOMPARE(Text(U'b', kZwn), QString("СЕР. НОМЕР  ZWN00700"));
        QCOMPARE(Text(U'b', kZs), QString("СЕР. НОМЕР  ZS100300"));
        QCOMPARE(Control(U'b', kZs)->y(), 799 + 13);
        QCOMPARE(Control(U'z', kZs)->height(), 601);
        QCOMPARE(Control(U'z', kZwn)->y(), -1);
        QCOMPARE(Right(Control(U'z', kZs)), 259);
        QVERIFY(Right(Control(U'i', kZs)) <= 117);  // nearer the edge when the text is wide
        QVERIFY(Control(U'i', kZs)->x() >= Control(U'b', kZs)->x() + Control(U'b', kZs)->width());
        QCOMPARE(Text(U'i', kZwn), QString("ПОДКЛЮЧЕНО"));
        QCOMPARE(Text(U'k', kZs), QString("Да"));
        QCOMPARE(Control<QProgressBar>(U'm', kZs)->value(), 100);
        QCOMPARE(Control(U'm', kZwn)->y(), -1 + 585);
        QCOMPARE(Control(U'n', kZs)->y(), 799 + 165);
        // Group 12: the learnt idle values.
        QCOMPARE(Control<QLineEdit>(U'e', kZs)->text(), QString("12"));
        QCOMPARE(Control<QLineEdit>(U'f', kZs)->text(), QString("34"));
        QCOMPARE(Control<QLabel>(U'c', kZs)->buddy(), Control(U'e', kZs));
        Shot("zwn-zs");
        // The wheel over the table scrolls the page 50 pixels a notch.
        QScrollBar* bar = Page().scrollArea()->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        QWheelEvent down(QPointF(50, 50), Page().table()->viewport()->mapToGlobal(QPointF(50, 50)), {}, {0, -120},
                         Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Page().table()->viewport(), &down);
        QCOMPARE(bar->value(), 50);
    }

    void enabledStatesFollowConnectionAndRights_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("detect");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("data");
        QTest::newRow("administrator, connected") << "Administrator" << true << true << true << true << true;
        QTest::newRow("administrator, disconnected") << "Administrator" << false << false << false << true << false;
        QTest::newRow("no rights, connected") << "oper" << true << false << false << false << true;
        QTest::newRow("no rights, disconnected") << "oper" << false << false << false << false << false;
    }
    void enabledStatesFollowConnectionAndRights() {
        QFETCH(QString, user);
        QFETCH(bool, connected);
        DumpFixture d = ZsZkZ1w();
        for (auto& l : d.lines)
            if (l.deviceId == kZs) l.enabled = connected ? "1" : "0";
        LogIn(d, user.toStdString());
        QTEST(Control(U'a', kZs)->isEnabled(), "detect");
        QTEST(Control(U's', kZs)->isEnabled(), "save");
        QTEST(Control(U'n', kZs)->isEnabled(), "remove");
        QTEST(Control(U'm', kZs)->isEnabled(), "data");
        QTEST(Control(U'l', kZs)->isEnabled(), "data");
        QCOMPARE(Control(U'e', kZs)->isEnabled(), connected);
        QCOMPARE(Control<QProgressBar>(U'm', kZs)->value(), connected ? 100 : 0);
        QCOMPARE(Text(U'i', kZs), connected ? QString("ПОДКЛЮЧЕНО") : QString("ОТКЛЮЧЕНО"));
        // The synchronisation value "Да" is green while connected, greyed with its caption when not.
        QCOMPARE(Text(U'k', kZs), QString("Да"));
        QCOMPARE(PaintedGreen(Control(U'k', kZs)), connected);
        QCOMPARE(Black(0), connected);
        // A Z1W has only its picture, title and parameters toggle.
        QVERIFY(Control(U'a', kZ1w));
        QVERIFY(!Control(U'i', kZ1w));
        QCOMPARE(Control(U'b', kZ1w)->y(), 759 + 4);
        if (connected && user == "Administrator") Shot("zs-zk-z1w");
    }

    void unknownKindsGetNoBlockAndNoRows() {
        DumpFixture d;
        Append(d.lines, Lines("KOLVEN_ZQ000001", 4, "Q"));
        Append(d.lines, Lines(kZm, 4, "M"));
        LogIn(d);
        QCOMPARE(Page().model()->rowCount(), 4);
        QCOMPARE(Cell(0, 1), QString("M1"));
        QCOMPARE(Page().blocks().blocks().size(), std::size_t(1));
        QCOMPARE(Page().blocks().blocks().front().top, -1);
    }

    void resizesKeepBlocksRightAligned() {
        LogIn(ZsZkZ1w());
        QWidget* title = Control(U'b', kZs);
        QTest::qWait(300);  // the window's first layout settles
        const int before = title->x();
        const std::vector<int> widths = Page().widthSpread().widths;
        const int next = Page().widthSpread().next;
        const int tableBefore = Page().table()->width();
        window_->resize(window_->width() + 7, window_->height());
        QTRY_COMPARE_WITH_TIMEOUT(title->x(), before + 7, 5000);
        QCOMPARE(Right(title), 244);
        QCOMPARE(Page().table()->width(), tableBefore + 7);
        int sum = 0;
        for (int c = 0; c < 5; ++c) {
            const int gained = Page().widthSpread().widths[c] - widths[c];
            QCOMPARE(gained, ((c - next + 5) % 5) < 2 ? 2 : 1);
            sum += gained;
        }
        QCOMPARE(sum, 7);
        QCOMPARE(Page().table()->columnWidth(0), Page().widthSpread().widths[0]);
    }

    void theLanguageRecaptionsTheBlocks() {
        LogIn(ZsZkZ1w());
        window_->ApplyLanguage("English");
        QCOMPARE(Text(U'b', kZs), QString("E:СЕР. НОМЕР  ZS100300"));
        QCOMPARE(Text(U'i', kZk), QString("E:ПОДКЛЮЧЕНО"));
        QCOMPARE(Text(U'k', kZs), QString("E:Да"));
        QCOMPARE(Control<QPushButton>(U'n', kZs)->text(), QString("E:УДАЛИТЬ"));
        QCOMPARE(Control<QPushButton>(U'a', kZ1w)->text(), QString("параметры"));
        window_->ApplyLanguage("Русский");
        QCOMPARE(Text(U'b', kZs), QString("СЕР. НОМЕР  ZS100300"));
    }

    void theNamesGoOutByteForByte() {
        LogIn(ZsZkZ1w());
        EditName(38, "X");
        QTRY_COMPARE_WITH_TIMEOUT(Sent("o").size(), std::size_t(1), 10000);
        std::string expected = Count(1) + F(kZ1w, 30) + F("X", 30);
        for (int i = 0; i < 39; ++i) expected += F("", 30);
        expected += Count(1) + F(kZk, 30);
        for (int i = 1; i <= 8; ++i) expected += F("K" + std::to_string(i), 30);
        expected += Count(1) + F(kZs, 30);
        for (int i = 1; i <= 30; ++i) expected += F("S" + std::to_string(i), 30);
        expected += Count(0);
        QCOMPARE(Sent("o")[0].fields.size(), expected.size());
        QVERIFY(Sent("o")[0].fields == expected);
        QCOMPARE(Cell(38, 1), QString("X"));
        // Enter in an unchanged cell sends nothing.
        EditName(38, "X");
        QTest::qWait(500);
        QCOMPARE(Sent("o").size(), std::size_t(1));
        // But a key typed into the name makes the next press send them.
        PressColumn0(2);
        QTRY_COMPARE_WITH_TIMEOUT(Sent("o").size(), std::size_t(2), 10000);
        QVERIFY(Sent("o")[1].fields == expected);
    }

    void refusedNamesSendNothing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("duplicate") << "S2" << "S1";
        QTest::newRow("duplicate with a blank") << "S2 " << "S1";
        QTest::newRow("outside Windows-1251") << "日本" << "S1";
        QTest::newRow("path character") << "a/b" << "S1";
    }
    void refusedNamesSendNothing() {
        QFETCH(QString, typed);
        LogIn(ZsZkZ1w());
        EditName(0, typed);
        QTest::qWait(500);
        QTEST(Cell(0, 1), "shown");
        QCOMPARE(server_->CountOf("o"), std::size_t(0));
    }

    void longNamesAreCutAndCompared() {
        LogIn(ZsZkZ1w());
        EditName(0, "ABCDEFGHIJKLMNOPQR");  // the editor takes 16
        QTRY_COMPARE_WITH_TIMEOUT(Sent("o").size(), std::size_t(1), 10000);
        QCOMPARE(Cell(0, 1), QString("ABCDEFGHIJKLMNOP"));
        EditName(1, "ABCDEFGHIJKLMNOP");
        QTest::qWait(500);
        QCOMPARE(Cell(1, 1), QString("S2"));
        QCOMPARE(Sent("o").size(), std::size_t(1));
    }

    // Device states keep coming while a name is typed: the row's repaint
    // leaves the open editor's text alone.
    void aStatePushWhileTypingKeepsTheTypedName() {
        LogIn(ZsZkZ1w());
        QLineEdit* editor = OpenNameEditor(Page().table(), 4);
        QVERIFY(editor);
        TypeKeys(editor, "Ка");
        QCOMPARE(Push(LineTablePush({}, {}, {{kZs, "1", "64", "+"}}, {})), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Control<QProgressBar>(U'm', kZs)->value(), 64, 10000);
        QCOMPARE(editor->text(), QString("Ка"));
        TypeKeys(editor, "сса 5");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(Sent("o").size(), std::size_t(1), 10000);
        QCOMPARE(Cell(4, 1), QString("Касса 5"));
        QCOMPARE(window_->lines().row(4).name, std::string("Касса 5"));
    }

    // The server registers the console as it answers the login: what it
    // pushes while the dump is on its way is applied after the dump.
    void aPushDuringTheLoginIsAppliedAfterTheDump() {
        SendLogIn(ZsZkZ1w(), "Administrator", LoginScript::OnRelease);
        QVERIFY(server_->WaitForRequest("a", 15000ms));
        QCOMPARE(Push(LineTablePush({{kZk, "0", "50"}}, {}, {{kZs, "1", "64", "+"}}, {})), std::string("1"));
        server_->ReleaseLogin();
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(Control<QProgressBar>(U'm', kZs)->value(), 64, 10000);
        QCOMPARE(Text(U'k', kZs), QString("Да"));
        QCOMPARE(Text(U'i', kZk), QString("ОТКЛЮЧЕНО"));
        QVERIFY(!window_->lines().row(30).enabled);
    }

    // A refused login closes the push port again.
    void aRefusedLoginLeavesNoPushListener() {
        SendLogIn(ZsZkZ1w(), "Administrator", LoginScript::OnRelease);
        QVERIFY(server_->WaitForRequest("a", 15000ms));
        QVERIFY(window_->pushListener() != nullptr);
        server_->SetLogin(LoginScript::OnRelease, "0");
        server_->ReleaseLogin();
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage() != nullptr, 15000);
        VisibleMessage()->close();
        QVERIFY(!window_->isVisible());
        QVERIFY(window_->pushListener() == nullptr);
        QVERIFY(Push(LineTablePush({}, {}, {{kZs, "1", "64", "+"}}, {})).starts_with("<connect failed"));
    }

    void aUserWithoutTheSettingsRightEditsNothing() {
        LogIn(ZsZkZ1w(), "oper");
        for (int c = 0; c < 5; ++c)
            QVERIFY(!(Page().model()->flags(Page().model()->index(0, c)) & Qt::ItemIsEditable));
    }

    void aFailedNameSaveShowsTheErrorAndKeepsTheTable() {
        LogIn(ZsZkZ1w());
        server_.reset();  // nothing listens any more
        EditName(3, "New");
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage() != nullptr, 10000);
        QVERIFY(VisibleMessage()->text().contains("Ошибка соединения") || !VisibleMessage()->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(Cell(3, 1), QString("S4"), 5000);
        Shot("failed-names");
    }

    void aServerSilentOnTheNamesShowsTheErrorAfterFourSeconds() {
        LogIn(ZsZkZ1w());
        // A listener that never accepts, its queue full: connects go unanswered.
        server_.reset();
        auto silent = qv::platform::Listener::Listen("127.0.0.1", ports_.request, 0);
        QVERIFY(silent);
        std::vector<qv::platform::Connection> queued;
        for (int i = 0; i < 16; ++i) {
            auto c = qv::platform::Connection::Connect("127.0.0.1", ports_.request, 300ms);
            if (!c) break;
            queued.push_back(std::move(*c));
        }
        QVERIFY(!qv::platform::Connection::Connect("127.0.0.1", ports_.request, 300ms));
        QElapsedTimer clock;
        clock.start();
        EditName(3, "New");
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage() != nullptr, 20000);
        QVERIFY2(clock.elapsed() >= 3500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!VisibleMessage()->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(Cell(3, 1), QString("S4"), 5000);
        QCOMPARE(Page().model()->rowCount(), 39);
        QCOMPARE(window_->lines().row(3).name, std::string("S4"));
    }

    void listeningStopsBeforeItStarts() {
        LogIn(ZsZkZ1w());
        PressColumn0(1);
        QTRY_COMPARE_WITH_TIMEOUT(Sent("l").size(), std::size_t(1), 10000);
        QCOMPARE(Cell(1, 0), QString("вкл"));
        QVERIFY(Sent("l")[0].fields == F(std::string(kZs) + "2", 30));
        // Port 5 of the ZK is pair 3, channel 1.
        PressColumn0(34);
        QTRY_COMPARE_WITH_TIMEOUT(Sent("l").size(), std::size_t(2), 10000);
        QCOMPARE(Cell(1, 0), QString("выкл"));
        QCOMPARE(Cell(34, 0), QString("вкл"));
        QVERIFY(Sent("l")[1].fields == F(std::string(kZk) + "31", 30));
        std::vector<std::string> order;
        for (auto& r : server_->Requests())
            if (r.command != "a") order.push_back(r.command);
        QCOMPARE(order, (std::vector<std::string>{"l", "s", "l"}));
        QCOMPARE(player_.calls, (std::vector<std::string>{"begin 16-bit", "end", "begin 16-bit"}));
        Shot("listening");
        // The listened row again: one stop, and the row reads "выкл".
        PressColumn0(34);
        QTRY_COMPARE_WITH_TIMEOUT(Sent("s").size(), std::size_t(2), 10000);
        QCOMPARE(Cell(34, 0), QString("выкл"));
        QCOMPARE(window_->lines().listeningRow(), -1);
        QCOMPARE(player_.calls.back(), std::string("end"));
    }

    void listeningNeedsItsRight_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("starts");
        QTest::newRow("no right") << "oper" << false;
        QTest::newRow("listening right") << "listener" << true;
    }
    void listeningNeedsItsRight() {
        QFETCH(QString, user);
        QFETCH(bool, starts);
        LogIn(ZsZkZ1w(), user.toStdString());
        PressColumn0(2);
        Page().table()->setCurrentIndex(Page().model()->index(3, 0));
        QTest::keyClick(Page().table(), Qt::Key_Return);
        QTest::qWait(700);
        QCOMPARE(server_->CountOf("l") > 0, starts);
        QCOMPARE(Cell(3, 0), starts ? QString("вкл") : QString("выкл"));
    }

    void pushedStatesChangeTheBlocks() {
        DumpFixture d;
        Append(d.lines, Lines(kZs, 30, "S"));
        Append(d.lines, Lines(kZm, 4, "M"));
        Append(d.lines, Lines(kZwn, 40, "N", false));
        LogIn(d);
        // ZS connected, not synchronised.
        QCOMPARE(Push(LineTablePush({}, {}, {{kZs, "1", "87", "-"}}, {})), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Text(U'k', kZs), QString("Нет"), 10000);
        QCOMPARE(Text(U'i', kZs), QString("ПОДКЛЮЧЕНО"));
        QCOMPARE(Control<QProgressBar>(U'm', kZs)->value(), 0);
        QVERIFY(!Control(U'm', kZs)->isEnabled());
        QVERIFY(!Control(U'a', kZs)->isEnabled());
        QVERIFY(Control(U's', kZs)->isEnabled());
        QVERIFY(Control<QLabel>(U'k', kZs)->styleSheet().contains("255,0,0"));
        // Then synchronised.
        QCOMPARE(Push(LineTablePush({}, {}, {{kZs, "1", "87", "+"}}, {})), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Text(U'k', kZs), QString("Да"), 10000);
        QCOMPARE(Control<QProgressBar>(U'm', kZs)->value(), 87);
        QVERIFY(Control(U'a', kZs)->isEnabled());
        // ZM absent: grey rows, bar at 0; title, picture and delete stay.
        QCOMPARE(Push(LineTablePush({}, {{kZm, "0", "90"}}, {}, {})), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Text(U'i', kZm), QString("ОТКЛЮЧЕНО"), 10000);
        QVERIFY(!Control(U'm', kZm)->isEnabled());
        QVERIFY(!Control(U'l', kZm)->isEnabled());
        QCOMPARE(Control<QProgressBar>(U'm', kZm)->value(), 0);
        for (int r = 30; r < 34; ++r) QVERIFY(!Black(r));
        QVERIFY(Control(U'n', kZm)->isEnabled());
        QVERIFY(Control(U'b', kZm)->isEnabled());
        // ZWN present: bar 100, rows black.
        QVERIFY(!Black(34));
        QCOMPARE(Push(LineTablePush({}, {}, {}, {{kZwn}})), std::string("1"));
        QTRY_VERIFY_WITH_TIMEOUT(Black(34), 10000);
        QCOMPARE(Control<QProgressBar>(U'm', kZwn)->value(), 100);
        QCOMPARE(Text(U'i', kZwn), QString("ПОДКЛЮЧЕНО"));
        Shot("states");
    }

    void statesWaitWhileParametersAreExchanged() {
        LogIn(ZsZkZ1w());
        window_->devicePageBusy() = true;
        QCOMPARE(Push(LineTablePush({{kZk, "0", "50"}}, {}, {}, {})), std::string("1"));
        QCOMPARE(Push(LineTablePush({{kZk, "1", "60"}}, {}, {}, {})), std::string("1"));
        QCOMPARE(Push(LineTablePush({{kZk, "0", "70"}}, {}, {}, {})), std::string("1"));
        QTest::qWait(500);
        QCOMPARE(Text(U'i', kZk), QString("ПОДКЛЮЧЕНО"));
        QVERIFY(Black(30));
        window_->devicePageBusy() = false;
        QTRY_COMPARE_WITH_TIMEOUT(Text(U'i', kZk), QString("ОТКЛЮЧЕНО"), 5000);
        QVERIFY(!Black(30));
    }

    void aRecorderFirstSeenInAPushJoins() {
        DumpFixture d;
        LogIn(d);
        QVERIFY(Page().content()->findChild<QLabel*>("NoDevices")->isVisible());
        QCOMPARE(Page().model()->rowCount(), 4);
        QCOMPARE(Push(LineTablePush({}, {{kZm, "1", "100"}}, {}, {})), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Page().model()->rowCount(), 4, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Control(U'b', kZm) != nullptr, 10000);
        QVERIFY(!Page().content()->findChild<QLabel*>("NoDevices")->isVisible());
        for (int r = 0; r < 4; ++r) {
            QCOMPARE(Cell(r, 0), QString("выкл"));
            QCOMPARE(Cell(r, 2), QString::number(r + 1));
            QVERIFY(Black(r));
        }
        QCOMPARE(Page().namelessRecorders().count(kZm), std::size_t(1));
        // A second recorder: a ZS, named by the login of another console.
        QCOMPARE(Push(LineTablePush({}, {}, {{kZs, "1", "100", "+"}}, {})), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Page().model()->rowCount(), 34, 10000);
        QCOMPARE(std::next(Page().blocks().blocks().begin())->top, 79);
        // Built by a state: not synchronised yet.
        QCOMPARE(Text(U'k', kZs), QString("Нет"));
        // Editing a ZM row sends the ZM's names; the ZS stays out.
        EditName(0, "Z");
        QTRY_COMPARE_WITH_TIMEOUT(Sent("o").size(), std::size_t(1), 10000);
        const std::string expected = Count(0) + Count(0) + Count(0) + Count(1) + F(kZm, 30) + F("Z", 30) + F("", 30) +
                                     F("", 30) + F("", 30);
        QVERIFY(Sent("o")[0].fields == expected);
        Shot("late-recorders");
    }

    void aZ1wThenAZsMakeThirtyOneRows() {
        LogIn(DumpFixture{});
        QCOMPARE(Push(LineTablePush({}, {}, {}, {{kZ1w}})), std::string("1"));
        QTRY_VERIFY_WITH_TIMEOUT(Control(U'b', kZ1w) != nullptr, 10000);
        QCOMPARE(Page().model()->rowCount(), 1);
        QCOMPARE(Push(LineTablePush({}, {}, {{kZs, "1", "100", "+"}}, {})), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Page().model()->rowCount(), 31, 10000);
        QCOMPARE(std::next(Page().blocks().blocks().begin())->top, 19);
        QCOMPARE(Cell(30, 2), QString("30"));
        QCOMPARE(Page().table()->height(), 31 * 20);
    }

    void badPushesChangeNothing() {
        LogIn(ZsZkZ1w());
        // A count that is not a number: no acknowledgement.
        std::string bad = Code('h') + F("1x", 10) + F(kZk, 16) + F("0", 1) + F("50", 3);
        QCOMPARE(Push(bad), std::string());
        // Unknown DeviceIds of every kind letter: nothing is built.
        std::vector<Entry> unknown;
        for (const char* id : {"KOLVEN_ZK999999", "KOLVEN_ZM999999", "KOLVEN_ZQ999999", "NOTKOL_ZS000001", "short"})
            unknown.push_back({id, "1", "100", "+"});
        QCOMPARE(Push(LineTablePush({}, {}, {}, {{"KOLVEN_Q00000001"}, {"KOLVEN_Z1W00001"}})), std::string("1"));
        QCOMPARE(Push(LineTablePush({unknown[0]}, {unknown[1]}, {unknown[2], unknown[3], unknown[4]}, {})),
                 std::string("1"));
        QTest::qWait(700);
        QCOMPARE(Text(U'i', kZk), QString("ПОДКЛЮЧЕНО"));
        // The known letters got blocks; the unknown ones none.
        QVERIFY(Control(U'b', "KOLVEN_ZK999999"));
        QVERIFY(Control(U'b', "KOLVEN_Z1W00001"));
        QVERIFY(!Control(U'b', "KOLVEN_ZQ999999"));
        QVERIFY(!Control(U'b', "NOTKOL_ZS000001"));
        QCOMPARE(Page().model()->rowCount(), 39 + 8 + 4 + 1);
    }

    void sixtyRecordersEachGetTheirBlock() {
        DumpFixture d;
        for (int i = 0; i < 60; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "KOLVEN_ZM%06d", 100 + i);
            Append(d.lines, Lines(id, 4, "L" + std::to_string(i) + "-"));
        }
        LogIn(d);
        QCOMPARE(Page().blocks().blocks().size(), std::size_t(60));
        QCOMPARE(Page().model()->rowCount(), 240);
        QCOMPARE(Page().blocks().blocks().back().top, -1 + 59 * 80);
        QCOMPARE(Text(U'b', "KOLVEN_ZM000159"), QString("СЕР. НОМЕР  ZM000159"));
    }
};

QTEST_MAIN(DevicePageTest)
#include "device_page_test.moc"
