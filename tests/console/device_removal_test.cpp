// Removing a recorder from the device page and the search for Ethernet
// recorders, under Xvfb against a scripted QVHttp.
//
// Removal: the question (texts 135 and 136), q byte for byte, the blocks and
// rows below moved up by the freed height with their enabled, busy and
// listened marks, the synchronisation entry gone, names typed before the
// removal sent before q, a removed listened row stopping its listening, the
// no-recorders picture after the last one, a ZSX's network block moving with
// its block, and the cases that change nothing (No, no rights, no server);
// the question's buttons in the console's language ("Да"/"Нет" in Russian,
// "Yes"/"No" in English, from the language last used before a login and
// switching with the language box), No the default.
// Search: 3 sent, the progress window counting 1..100 and hidden on the
// 101st tick, a second search restarting the wait, a failed request still
// ending it, and a DevicePush filling the recorder's fields even after the
// wait. Screenshots of the question, the search window and the page after a
// removal go to the build folder.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "console/records/menu_link.h"
#include "console/records/progress_window.h"
#include "tests/console/support/dump_bytes.h"
#include "tests/console/support/fake_qvhttp.h"
#include "tests/console/support/page_fixtures.h"
#include "tests/console/support/user_home.h"
#include "tests/console/support/visible_message.h"
#include "tests/support/fake_console.h"

using namespace qvconsole;
using namespace qvconsole::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kZs = "KOLVEN_ZS100300";
constexpr const char* kZm = "KOLVEN_ZM000011";
constexpr const char* kZk = "KOLVEN_ZK000003";
constexpr const char* kZ1w = "KOLVEN_Z1W00009";
constexpr const char* kZsx1 = "KOLVEN_ZS0X0010";
constexpr const char* kZsx2 = "KOLVEN_ZS0X0011";

// A tick source the test turns by hand.
class ManualTimer : public devices::ProgressTimer {
public:
    int starts = 0, stops = 0;
    bool running = false;
    void Start(std::chrono::milliseconds interval) override {
        ++starts;
        running = true;
        QCOMPARE(interval, std::chrono::milliseconds(100));
    }
    void Stop() override {
        ++stops;
        running = false;
    }
};

}  // namespace

class DeviceRemovalTest : public QObject {
    Q_OBJECT

    QTemporaryDir configHome_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<FakeQvHttp> server_;
    std::unique_ptr<MainWindow> window_;
    RecordingPlayer player_;

    LineTablePage& Page() { return static_cast<LineTablePage&>(window_->devicePage()); }
    const LineTable& Lines() { return window_->lines(); }
    QString Cell(int row, int column) {
        return Page().model()->data(Page().model()->index(row, column), Qt::DisplayRole).toString();
    }
    template <class W = QWidget>
    W* Control(char32_t letter, const std::string& id) {
        return Page().content()->findChild<W*>(QString::fromUcs4(&letter, 1) + QString::fromStdString(id));
    }
    std::vector<RecordedRequest> Sent(const std::string& command) {
        std::vector<RecordedRequest> out;
        for (auto& r : server_->Requests())
            if (r.command == command) out.push_back(r);
        return out;
    }
    void LogIn(const DumpFixture& fixture, const std::string& user = "Administrator") {
        server_ = std::make_unique<FakeQvHttp>("127.0.0.1", ports_.request);
        server_->SetLogin(LoginScript::Answer, DumpBytes(fixture));
        window_ = std::make_unique<MainWindow>([](DevicePageContext c) { return std::make_unique<LineTablePage>(c); },
                                               UserDataFolder(), fs::path(home_->path().toStdString()), ports_);
        window_->devicePage().SetLivePlayer(&player_);
        window_->connectDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_->connectDialog()));
        window_->connectDialog()->edit1()->setText(QString::fromStdString(user));
        window_->connectDialog()->edit2()->setText("secret");
        window_->connectDialog()->edit3()->setText("127.0.0.1");
        QTest::keyClick(window_->connectDialog()->edit2(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 15000);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->resize(1000, 760);
    }
    void Shot(QWidget* w, const QString& name) {
        QTest::qWait(100);
        QVERIFY(w->grab().save(QString(QV_CONSOLE_SHOTS) + "/removal-" + name + ".png"));
    }

    struct Question {
        QString text, caption;
        QString yes, no;  // the buttons' texts, without their shortcut marks
        bool noIsDefault = false;
        bool asked = false;
    };
    // Clicks the delete button of `id` and answers its question with `answer`.
    Question ClickDelete(const std::string& id, QMessageBox::StandardButton answer, const QString& shot = {}) {
        auto* button = Control<QPushButton>(U'n', id);
        if (!button) return {};
        return Answering(answer, shot, [&] { QTest::mouseClick(button, Qt::LeftButton); });
    }
    // Runs `act`, answering the question it asks with `answer`.
    Question Answering(QMessageBox::StandardButton answer, const QString& shot, const std::function<void()>& act) {
        Question question;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->button(QMessageBox::Yes)) return;
            poll.stop();
            question.asked = true;
            question.text = box->text();
            question.caption = box->windowTitle();
            question.yes = box->button(QMessageBox::Yes)->text().remove('&');
            if (QAbstractButton* no = box->button(QMessageBox::No)) question.no = no->text().remove('&');
            question.noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            if (!shot.isEmpty()) box->grab().save(QString(QV_CONSOLE_SHOTS) + "/removal-" + shot + ".png");
            box->button(answer)->click();
        });
        poll.start();
        act();
        return question;
    }

    DumpFixture ZsZmZk() {
        DumpFixture d;
        Append(d.lines, qvconsole::test::Lines(kZs, 30, "S"));
        Append(d.lines, qvconsole::test::Lines(kZm, 4, "M"));
        Append(d.lines, qvconsole::test::Lines(kZk, 8, "K"));
        // Row 31 (ZM line 2) busy, the ZK's rows disconnected.
        d.lines[31].busy = "1";
        for (int r = 34; r < 42; ++r) d.lines[static_cast<std::size_t>(r)].enabled = "0";
        d.section13 = Count(2) + F(kZs, 30) + F("1", 1) + F(kZm, 30) + F("0", 1);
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

    void removingTheTopRecorderMovesTheOthersUp() {
        LogIn(ZsZmZk());
        QCOMPARE(Page().model()->rowCount(), 42);
        const int zmTitle = Control(U'b', kZm)->y(), zkButton = Control(U'n', kZk)->y();
        const int zmPicture = Control(U'z', kZm)->y();
        QCOMPARE(zmPicture, 599);
        QVERIFY(Lines().busy(31));

        const Question q = ClickDelete(kZs, QMessageBox::Yes, "question");
        QVERIFY(q.asked);
        QCOMPARE(q.text, QString("Вы действительно хотите удалить устройство из конфигурации?"));
        QCOMPARE(q.caption, QString("Подтверждение удаления устройства"));
        QTRY_VERIFY_WITH_TIMEOUT(!Control(U'b', kZs), 20000);
        const auto forget = Sent("q");
        QCOMPARE(forget.size(), std::size_t(1));
        QCOMPARE(forget[0].fields, F(kZs, 30));

        // Every control of the ZS is gone; the ZM and ZK moved up by 600 px.
        for (char32_t letter : {U'z', U'i', U'l', U'm', U'n', U'c', U'd', U'e', U'f', U'a', U's', U'j', U'k'})
            QVERIFY(!Control(letter, kZs));
        QCOMPARE(Control(U'z', kZm)->y(), zmPicture - 600);
        QCOMPARE(Control(U'b', kZm)->y(), zmTitle - 600);
        QCOMPARE(Control(U'n', kZk)->y(), zkButton - 600);
        QCOMPARE(Page().blocks().nextBlockTop(), -1 + 80 + 160);
        // The rows: 12 left, in order, marks on their new indices.
        QCOMPARE(Page().model()->rowCount(), 12);
        QCOMPARE(Page().table()->height(), 12 * 20);
        QCOMPARE(Cell(0, 1), QString("M1"));
        QCOMPARE(Cell(4, 1), QString("K1"));
        QCOMPARE(Cell(11, 2), QString("8"));
        QVERIFY(Lines().busy(1));
        QCOMPARE(Lines().busyRows().size(), std::size_t(1));
        QVERIFY(Lines().row(3).enabled);
        QVERIFY(!Lines().row(4).enabled);
        QVERIFY(Lines().linesPresent());
        // The synchronisation list keeps only the ZM.
        QCOMPARE(window_->syncKeys().size(), std::size_t(1));
        QCOMPARE(window_->syncKeys()[0].device, std::string(kZm));
        QCOMPARE(window_->settingsCopy().syncDevices, std::vector<std::string>{kZm});
        QCOMPARE(window_->settingsCopy().syncSides.size(), std::size_t(1));
        QVERIFY(!Page().content()->findChild<QLabel*>("NoDevices")->isVisible());
        QVERIFY(Page().widget()->isEnabled());
        Shot(window_.get(), "after");

        // The last block in the page order: nothing moves, the rows go from the end.
        const int zmTop = Control(U'z', kZm)->y();
        QVERIFY(ClickDelete(kZk, QMessageBox::Yes).asked);
        QTRY_COMPARE_WITH_TIMEOUT(Page().model()->rowCount(), 4, 20000);
        QCOMPARE(Control(U'z', kZm)->y(), zmTop);
        QCOMPARE(Cell(3, 1), QString("M4"));
    }

    void aMiddleZ1wFreesOneRow() {
        DumpFixture d;
        Append(d.lines, qvconsole::test::Lines(kZm, 4, "M"));
        Append(d.lines, qvconsole::test::Lines(kZ1w, 1, "W"));
        Append(d.lines, qvconsole::test::Lines(kZk, 8, "K"));
        d.lines[6].busy = "1";
        LogIn(d);
        const int zkPicture = Control(U'z', kZk)->y();
        QCOMPARE(zkPicture, -1 + 80 + 20);
        // A Z1W has no delete button on its block: its panel's button calls the same removal.
        QVERIFY(!Control(U'n', kZ1w));
        bool removed = false;
        QVERIFY(Answering(QMessageBox::Yes, {}, [&] { removed = Page().removal().Remove(kZ1w); }).asked);
        QVERIFY(removed);
        QCOMPARE(Control(U'z', kZk)->y(), zkPicture - 20);
        QCOMPARE(Page().model()->rowCount(), 12);
        QVERIFY(Lines().busy(5));
        QCOMPARE(Cell(4, 1), QString("K1"));
    }

    void nameTypedBeforeTheRemovalGoesFirst() {
        LogIn(ZsZmZk());
        // A key typed into a ZM row and the editor left open.
        QLineEdit* editor = OpenNameEditor(Page().table(), 30);
        QVERIFY(editor);
        TypeKeys(editor, "Склад");
        QVERIFY(ClickDelete(kZs, QMessageBox::Yes).asked);
        QTRY_COMPARE_WITH_TIMEOUT(Page().model()->rowCount(), 12, 20000);
        const auto requests = server_->Requests();
        std::size_t names = 0, forget = 0;
        for (const auto& r : requests) {
            if (r.command == "o") names = r.sequence;
            if (r.command == "q") forget = r.sequence;
        }
        QVERIFY(names > 0);
        QVERIFY2(names < forget, "the names went out after q");
        QVERIFY(Sent("o").back().fields.find(F("Склад", 30)) != std::string::npos);
        // The name stays on its row, now row 0.
        QCOMPARE(Cell(0, 1), QString("Склад"));
    }

    void aRemovedListenedRowStopsListening() {
        LogIn(ZsZmZk());
        Page().table()->setCurrentIndex(Page().model()->index(2, 0));
        QTest::keyClick(Page().table(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(Lines().listeningRow(), 2, 5000);
        QVERIFY(server_->WaitForRequest("l", 10s));
        QVERIFY(ClickDelete(kZs, QMessageBox::Yes).asked);
        QTRY_COMPARE_WITH_TIMEOUT(Page().model()->rowCount(), 12, 20000);
        QCOMPARE(Lines().listeningRow(), -1);
        QCOMPARE(player_.calls, (std::vector<std::string>{"begin 16-bit", "end"}));
        QVERIFY(server_->WaitForRequest("s", 10s));
        QCOMPARE(Cell(0, 0), QString("выкл"));
    }

    void aListenedRowBelowMovesUp() {
        LogIn(ZsZmZk());
        Page().table()->setCurrentIndex(Page().model()->index(32, 0));
        QTest::keyClick(Page().table(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(Lines().listeningRow(), 32, 5000);
        QVERIFY(ClickDelete(kZs, QMessageBox::Yes).asked);
        QTRY_COMPARE_WITH_TIMEOUT(Page().model()->rowCount(), 12, 20000);
        QCOMPARE(Lines().listeningRow(), 2);
        QCOMPARE(Cell(2, 0), QString("вкл"));
        QCOMPARE(player_.calls, std::vector<std::string>{"begin 8-bit"});
        QCOMPARE(server_->CountOf("s"), std::size_t(0));
    }

    void theLastRecorderLeavesThePicture() {
        DumpFixture d;
        d.lines = qvconsole::test::Lines(kZs, 30, "S");
        LogIn(d);
        QVERIFY(ClickDelete(kZs, QMessageBox::Yes).asked);
        QTRY_VERIFY_WITH_TIMEOUT(Page().content()->findChild<QLabel*>("NoDevices")->isVisible(), 20000);
        QCOMPARE(Page().model()->rowCount(), 4);
        QCOMPARE(Page().table()->height(), 4 * 20);
        QVERIFY(!Lines().linesPresent());
        QCOMPARE(Lines().size(), 0);
        QVERIFY(Page().blocks().blocks().empty());
        QCOMPARE(Page().blocks().nextBlockTop(), -1);
        Shot(window_.get(), "none-left");
        // A recorder pushed afterwards takes the top place again.
        QCOMPARE(SendPush("127.0.0.1", ports_.push, LineTablePush({{kZk}}, {}, {}, {})), std::string("1"));
        QTRY_VERIFY_WITH_TIMEOUT(Control(U'b', kZk), 10000);
        QCOMPARE(Control(U'z', kZk)->y(), -1);
        QCOMPARE(Page().model()->rowCount(), 8);
    }

    void aZsxNetworkBlockMovesWithItsBlock() {
        DumpFixture d;
        Append(d.lines, qvconsole::test::Lines(kZsx1, 30, "A"));
        Append(d.lines, qvconsole::test::Lines(kZsx2, 30, "B"));
        LogIn(d);
        const int mac = Control(U'q', kZsx2)->y(), reset = Control(U'u', kZsx2)->y();
        QCOMPARE(mac, 599 + 245);
        QVERIFY(ClickDelete(kZsx1, QMessageBox::Yes).asked);
        QTRY_VERIFY_WITH_TIMEOUT(!Control(U'q', kZsx1), 20000);
        QCOMPARE(Control(U'q', kZsx2)->y(), mac - 600);
        QCOMPARE(Control(U'u', kZsx2)->y(), reset - 600);
        const auto& n = *Page().blocks().find(kZsx2)->zsx;
        for (QWidget* w : n.all) QVERIFY2(w->y() < 600, qPrintable(w->objectName()));
        // Its actions still reach the right recorder.
        server_->SetReply("x", std::string(45, '\0'));
        QTest::mouseClick(n.read, Qt::LeftButton);
        QVERIFY(server_->WaitForRequest("x", 20s));
        QCOMPARE(Sent("x").at(0).fields, F(kZsx2, 30));
        QTRY_VERIFY_WITH_TIMEOUT(Page().widget()->isEnabled(), 20000);
    }

    void noRemovalWithoutYesRightsOrServer() {
        LogIn(ZsZmZk());
        // No: nothing sent, nothing changes.
        QVERIFY(ClickDelete(kZs, QMessageBox::No).asked);
        QTest::qWait(300);
        QCOMPARE(server_->CountOf("q"), std::size_t(0));
        QVERIFY(Control(U'b', kZs));
        QCOMPARE(Page().model()->rowCount(), 42);
        // No server: the error box, the page unchanged.
        server_.reset();
        QVERIFY(ClickDelete(kZs, QMessageBox::Yes).asked);
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), 20000);
        QVERIFY(!VisibleMessage()->text().isEmpty());
        VisibleMessage()->close();
        QVERIFY(Control(U'b', kZs));
        QCOMPARE(Page().model()->rowCount(), 42);
        QCOMPARE(Control(U'z', kZm)->y(), 599);
        QCOMPARE(window_->syncKeys().size(), std::size_t(2));
        QVERIFY(Page().widget()->isEnabled());
        cleanup();
        init();
        // Without the settings right the button is disabled and the removal does nothing.
        DumpFixture d = ZsZmZk();
        d.users = {User("Administrator"), User("oper", true, false, false)};
        LogIn(d, "oper");
        QVERIFY(!Control<QPushButton>(U'n', kZs)->isEnabled());
        QVERIFY(!Page().removal().Remove(kZs));
        QTest::qWait(300);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(server_->CountOf("q"), std::size_t(0));
        QCOMPARE(Page().model()->rowCount(), 42);
    }

    void theQuestionSpeaksTheConsolesLanguage() {
        DumpFixture d = ZsZmZk();
        d.languages = {LanguageOf("Русский"), LanguageOf("English", "E:")};
        LogIn(d);
        struct Step {
            const char* language;  // chosen in the language box; nullptr: as logged in
            const char *yes, *no;
        };
        const Step steps[] = {{nullptr, "Да", "Нет"}, {"English", "Yes", "No"}, {"Русский", "Да", "Нет"}};
        for (const Step& step : steps) {
            if (step.language) window_->languageBox()->setCurrentText(step.language);
            const QString shot = step.language ? QString("question-") + step.language : QString();
            const Question q = ClickDelete(kZs, QMessageBox::No, shot);
            QVERIFY(q.asked);
            QCOMPARE(q.yes, QString(step.yes));
            QCOMPARE(q.no, QString(step.no));
            QVERIFY(q.noIsDefault);
        }
        QTest::qWait(300);
        QCOMPARE(server_->CountOf("q"), std::size_t(0));
        cleanup();
        init();
        // Before a login Qt's texts follow the language last used (`conlan`).
        WriteWholeFile(UserDataFolder() / "conlan", ConlanBytes({"English", "c", "u", "p", "s", "b", "e", "l"}));
        window_ = std::make_unique<MainWindow>([](DevicePageContext c) { return std::make_unique<LineTablePage>(c); },
                                               UserDataFolder(), fs::path(home_->path().toStdString()), ports_);
        QMessageBox box(QMessageBox::Question, "QVConsole", "?", QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QString("Yes"));
        window_.reset();
        WriteWholeFile(UserDataFolder() / "conlan", ConlanBytes({"Русский", "c", "u", "p", "s", "b", "e", "l"}));
        window_ = std::make_unique<MainWindow>([](DevicePageContext c) { return std::make_unique<LineTablePage>(c); },
                                               UserDataFolder(), fs::path(home_->path().toStdString()), ports_);
        QMessageBox russian(QMessageBox::Question, "QVConsole", "?", QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(russian.button(QMessageBox::Yes)->text().remove('&'), QString("Да"));
        QCOMPARE(russian.button(QMessageBox::No)->text().remove('&'), QString("Нет"));
    }

    void searchShowsTheWindowForItsTicks() {
        DumpFixture d;
        d.lines = qvconsole::test::Lines(kZsx1, 30, "A");
        LogIn(d);
        ProgressWindow* form8 = window_->progressWindow();
        auto timer = std::make_unique<ManualTimer>();
        ManualTimer& ticks = *timer;
        SearchWindow& search = Page().searchWindow(*form8);
        search.SetTickSource(std::move(timer));

        QTest::mouseClick(window_->menuItem("Label17"), Qt::LeftButton);
        QVERIFY(server_->WaitForRequest("3", 20s));
        QCOMPARE(Sent("3").at(0).fields, std::string());
        QVERIFY(form8->isVisible());
        QVERIFY(!form8->isModal());
        QCOMPARE(form8->windowTitle(), QString("Подождите, идет поиск устройств..."));
        QCOMPARE(form8->bar()->value(), 0);
        QCOMPARE(ticks.starts, 1);
        QVERIFY(window_->isEnabled());
        for (int i = 1; i <= 50; ++i) search.Tick();
        QCOMPARE(form8->bar()->value(), 50);
        Shot(form8, "search");
        // A second search restarts the wait.
        QTest::mouseClick(window_->menuItem("Label17"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server_->CountOf("3"), std::size_t(2), 20000);
        QCOMPARE(form8->bar()->value(), 0);
        for (int i = 1; i <= 100; ++i) {
            search.Tick();
            QCOMPARE(form8->bar()->value(), i);
        }
        QVERIFY(form8->isVisible());
        search.Tick();
        QVERIFY(!form8->isVisible());
        QCOMPARE(form8->windowTitle(), QString("Загрузка..."));
        QCOMPARE(form8->bar()->value(), 0);
        QVERIFY(!ticks.running);
        QVERIFY(!search.search().searching());

        // An answer after the wait still fills the recorder's fields.
        const std::string push = Code('z') + F(kZsx1, 30) + F("0a.1b.2c.3d.00.00", 30) + F("192.168.0.10", 30) +
                                 F("00.00.00.00.00.00", 30) + F("192.168.0.1", 30) + F("1", 2) + F("5520", 30) +
                                 F("0", 30) + F("3", 2);
        SendPush("127.0.0.1", ports_.push, push);
        const auto& n = *Page().blocks().find(kZsx1)->zsx;
        QTRY_COMPARE_WITH_TIMEOUT(n.ipv4->text(), QString("192.168.0.10"), 10000);
        QCOMPARE(n.mac->text(), QString("0a.1b.2c.3d.00.0A"));
        QCOMPARE(n.receiverMac->text(), QString());
        QCOMPARE(n.receiverIpv4->text(), QString("192.168.0.1"));
        QCOMPARE(n.srcPort->text(), QString("5520"));
        QCOMPARE(n.dstPort->text(), QString());
        QCOMPARE(n.mode->currentIndex(), 0);
        QCOMPARE(n.line1->currentIndex(), 1);
        QCOMPARE(n.line2->currentIndex(), 1);
    }

    void aDevicePushFillsAZwnBlockAsReceived() {
        constexpr const char* kZwn = "KOLVEN_ZWN00700";
        DumpFixture d;
        d.lines = qvconsole::test::Lines(kZwn, 40, "N");
        LogIn(d);
        std::string push = Code('z') + F(kZwn, 30) + F("0a.1b.2c.3d.00.00", 30) + F("0.0.0.0", 30) +
                           F("00.11.22.33.44.55", 30) + F("192.168.0.1", 30) + F("2", 2) + F("5520", 30) +
                           F("0", 30);
        for (const char* v : {"2000", "1", "2", "3", "4", "5", "6", "7", "8"}) push += F(v, 30);
        SendPush("127.0.0.1", ports_.push, push);
        const auto& n = *Page().blocks().find(kZwn)->zwn;
        QTRY_COMPARE_WITH_TIMEOUT(n.edits[3]->text(), QString("192.168.0.1"), 10000);
        // A ZWN's values are shown as received, zeros included; the own MAC ends in the serial's octets.
        QCOMPARE(n.edits[0]->text(), QString("0a.1b.2c.3d.02.BC"));
        QCOMPARE(n.edits[1]->text(), QString("0.0.0.0"));
        QCOMPARE(n.edits[2]->text(), QString("00.11.22.33.44.55"));
        QCOMPARE(n.edits[12]->text(), QString("5520"));
        QCOMPARE(n.edits[13]->text(), QString("0"));
        QCOMPARE(n.edits[14]->text(), QString("2000"));
        QCOMPARE(n.edits[4]->text(), QString("1"));
        QCOMPARE(n.edits[11]->text(), QString("8"));
        QCOMPARE(n.mode->currentIndex(), 1);
        // A recorder without a block on the page is left alone.
        SendPush("127.0.0.1", ports_.push,
                 Code('z') + F("KOLVEN_ZS0X0099", 30) + push.substr(32, 30 * 6 + 2) + F("3", 2));
        QTest::qWait(300);
        QVERIFY(!Page().blocks().find("KOLVEN_ZS0X0099"));
    }

    void aFailedSearchStillEndsItsWait() {
        DumpFixture d;
        d.lines = qvconsole::test::Lines(kZs, 30, "S");
        LogIn(d);
        server_.reset();
        ProgressWindow* form8 = window_->progressWindow();
        SearchWindow& search = Page().searchWindow(*form8);
        search.SetTickSource(std::make_unique<ManualTimer>());
        QTest::mouseClick(window_->menuItem("Label17"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), 20000);
        VisibleMessage()->close();
        QVERIFY(form8->isVisible());
        for (int i = 0; i < 101; ++i) search.Tick();
        QVERIFY(!form8->isVisible());
        QCOMPARE(form8->windowTitle(), QString("Загрузка..."));
    }
};

QTEST_MAIN(DeviceRemovalTest)
#include "device_removal_test.moc"
