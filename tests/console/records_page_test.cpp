// The records page of the console window under Xvfb against a scripted
// QVHttp: the query dialog's OK sends QueryRecords with the dialog's bytes,
// a result pushed to the listener fills the grid, and every way a wait can
// end badly (a result cut off, a query that cannot be sent, no result at
// all) gives the query item back with the previous rows kept; a pushed new
// record is acknowledged and placed; a comment goes out as SetRecordComment;
// the popup opens from the context-menu key and a failed find says so; the
// popup's items are enabled by the selection and the user's rights, and a
// confirmed delete (its question's buttons in Russian, Yes the default)
// sends DeleteRecords with the rows in selection order; a
// delete and a protect held up in the ordered queue leave the window turning
// and change the grid once written, and a failed one changes nothing and
// says so.
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "common/language_table.h"
#include "common/text.h"
#include "console/devices/line_table_page.h"
#include "console/records/actions/record_requests.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/grid/query_dialog.h"
#include "console/records/grid/records_find.h"
#include "console/records/main_window.h"
#include "console/records/menu_link.h"
#include "console/records/progress_window.h"
#include "console/records/admin_binding.h"
#include "console/records/console_client.h"
#include "console/records/records_page.h"
#include "tests/console/grid/result_fixtures.h"
#include "tests/console/support/user_home.h"
#include "tests/console/support/dump_bytes.h"
#include "tests/console/support/visible_message.h"
#include "tests/console/support/fake_qvhttp.h"
#include "tests/support/call_info_push.h"
#include "tests/support/fake_console.h"

using namespace qvconsole;
using namespace qvconsole::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string Code(char c) { return F(std::string(1, c), 2); }

void Shot(QWidget* widget, const QString& name) {
    QTest::qWait(100);
    QVERIFY(widget->grab().save(QString(QV_CONSOLE_SHOTS) + "/" + name + ".png"));
}

// A CallInfoPush of line `line` at `startText` ("dd.mm.yyyy hh mm ss"), made
// by the server's own encoder.
std::string NewRecordPush(const std::string& line, const std::string& startText) {
    qv::CallInfo info = qv::test::SampleCallInfo();
    info.lineName = line;
    info.startText = startText;
    info.extensions = "201";
    return Code('a') + qv::test::CallInfoPushFields(info);
}

}  // namespace

class RecordsPageTest : public QObject {
    Q_OBJECT

    QTemporaryDir configHome_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<FakeQvHttp> server_;
    std::unique_ptr<MainWindow> window_;

    RecordsPage& Page() { return *window_->records(); }
    RecordsModel& Model() { return *Page().model(); }
    MenuLink* Item(const char* name) { return window_->menuItem(name); }

    void LogIn(const std::string& user = "Administrator") {
        server_ = std::make_unique<FakeQvHttp>("127.0.0.1", ports_.request);
        DumpFixture d;
        d.users = {User("Administrator"), User("oper", true, false, false)};
        d.lines = ThirtyLines("KOLVEN_ZS100300");
        server_->SetLogin(LoginScript::Answer, DumpBytes(d));
        window_ = std::make_unique<MainWindow>(
            [](DevicePageContext c) { return std::make_unique<LineTablePage>(c); }, UserDataFolder(),
            fs::path(home_->path().toStdString()), ports_);
        window_->connectDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_->connectDialog()));
        window_->connectDialog()->edit1()->setText(QString::fromStdString(user));
        window_->connectDialog()->edit2()->setText("secret");
        window_->connectDialog()->edit3()->setText("127.0.0.1");
        QTest::mouseClick(window_->connectDialog()->button1(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 15000);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Label6, then OK in the dialog; `fill` ticks what the query needs.
    void Query(const std::function<void(TForm3&)>& fill = {}) {
        QTest::mouseClick(Item("Label6"), Qt::LeftButton);
        TForm3& dialog = *Page().queryDialog();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), 10000);
        if (fill) fill(dialog);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QTRY_VERIFY(!dialog.isVisible());
    }
    // The last request with `command` the server received.
    RecordedRequest Sent(const std::string& command) {
        RecordedRequest last;
        for (const RecordedRequest& r : server_->Requests())
            if (r.command == command) last = r;
        return last;
    }
    std::string Push(const std::string& bytes) { return SendPush("127.0.0.1", ports_.push, bytes); }
    // A query answered with `rows` database rows.
    void Filled(int rows) {
        const std::size_t before = server_->CountOf("d");
        Query([](TForm3& dialog) {  // no bounds: the fixtures' day is long past
            for (QCheckBox* bound : {dialog.CheckBox3, dialog.CheckBox4})
                if (bound->isChecked()) bound->click();
        });
        QTRY_VERIFY_WITH_TIMEOUT(server_->CountOf("d") == before + 1, 10000);
        QCOMPARE(Push(Code('f') + qvconsole::testing::DatabaseResult(rows)), std::string());
        QTRY_COMPARE_WITH_TIMEOUT(window_->windowTitle(), QString("QVConsole - %1 Записей").arg(rows), 15000);
    }
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        RecordsView* view = Page().view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(Model().index(row, 1)).center());
    }
    // The popup as the context-menu key opens it, then closed again.
    PopupState OpenedPopup(const QString& shot = {}) {
        RecordsView* view = Page().view();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Menu);
        PopupState seen;
        if (!QTest::qWaitFor([&] { return Page().popup()->isVisible(); }, 10000)) return seen;
        for (int i = 0; i < kPopupItemCount; ++i) {
            seen.visible[i] = Page().popup()->item(static_cast<PopupItem>(i))->isVisible();
            seen.enabled[i] = Page().popup()->item(static_cast<PopupItem>(i))->isEnabled();
        }
        seen.protectChecked = Page().popup()->item(kItemProtect)->isChecked();
        if (!shot.isEmpty()) Shot(Page().popup(), shot);
        Page().popup()->hide();
        return seen;
    }
    // The wait ended badly: text 145, the item back, the caption and no progress.
    void WaitEndedBadly() {
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), 15000);
        QVERIFY2(VisibleMessage()->text().startsWith("Ошибка соединения.\n"), qPrintable(VisibleMessage()->text()));
        QCOMPARE(window_->windowTitle(), QString("QVConsole"));
        QVERIFY(Item("Label6")->isEnabled());
        QVERIFY(!window_->progressWindow()->isVisible());
        QVERIFY(!Page().queryState().queryPending);
    }

private slots:
    void initTestCase() {
        QVERIFY(configHome_.isValid());
        qputenv("XDG_CONFIG_HOME", configHome_.path().toUtf8());
    }
    void init() {
        home_ = FreshUserHome(ports_);
        QVERIFY(home_);
    }
    void cleanup() {
        while (QMessageBox* box = VisibleMessage()) box->close();
        window_.reset();
        server_.reset();
        home_.reset();
    }

    void okSendsTheDialogsBytesAndTheResultFillsTheGrid() {
        LogIn();
        QVERIFY(!Page().queryState().resultPresent);
        QTest::mouseClick(Item("Label7"), Qt::LeftButton);  // nothing to show yet
        QVERIFY(!Page().isVisible());
        std::string sent;
        Query([&](TForm3& dialog) {
            dialog.CheckBox1->click();
            dialog.Edit1->setText("  L01;L02 ");
            dialog.CheckBox4->click();  // no upper bound
            sent = QueryRecordsBytes(dialog.Request());
        });
        QVERIFY(server_->WaitForRequest("d", 10s));
        QCOMPARE(Code('d') + server_->Requests().back().fields, sent);
        QCOMPARE(sent.substr(2 + 60, 30), F("01.01.2099", 30));
        QCOMPARE(sent.substr(2 + 120, 1 + 500), F("1", 1) + F("L01;L02", 500));
        QVERIFY(!Item("Label6")->isEnabled());
        QCOMPARE(window_->windowTitle(), QString("QVConsole - ") + QString::fromUtf8(qv::kBuiltInTexts[127].data(), qv::kBuiltInTexts[127].size()));
        QVERIFY(window_->progressWindow()->isVisible());  // the database is in use
        QVERIFY(Page().isVisible());
        QVERIFY(!window_->findChild<QWidget*>("PaintBox1")->isVisible());  // the grid takes the whole right area
        QCOMPARE(Page().openQuery().lines, std::string("L01;L02"));
        QVERIFY(Page().openQuery().linesOn);

        QCOMPARE(Push(Code('f') + qvconsole::testing::DatabaseResult(250)), std::string());
        QTRY_COMPARE_WITH_TIMEOUT(window_->windowTitle(), QString("QVConsole - 250 Записей"), 15000);
        QCOMPARE(Model().rowCount(), 250);
        QCOMPARE(Model().Row(0).cells[kLineColumn], std::string("L00"));
        QCOMPARE(Page().view()->currentIndex().row(), 0);
        QVERIFY(Item("Label6")->isEnabled());
        QVERIFY(!window_->progressWindow()->isVisible());
        QVERIFY(Page().queryState().resultPresent);
        QCOMPARE(Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("НАЗВАНИЕ ЛИНИИ"));
        Shot(window_.get(), "records-250");

        // The dialog again: the lines list and its switch come from the open query.
        QTest::mouseClick(Item("Label4"), Qt::LeftButton);
        QVERIFY(!Page().isVisible());
        QVERIFY(window_->findChild<QWidget*>("PaintBox1")->isVisible());
        QTest::mouseClick(Item("Label6"), Qt::LeftButton);
        QTRY_VERIFY(Page().queryDialog()->isVisible());
        QCOMPARE(Page().queryDialog()->Edit1->text(), QString("L01;L02"));
        QVERIFY(Page().queryDialog()->CheckBox1->isChecked());
        Shot(Page().queryDialog(), "records-query-dialog");
        QTest::mouseClick(Page().queryDialog()->Button2, Qt::LeftButton);  // Cancel sends nothing
        QTRY_VERIFY(!Page().queryDialog()->isVisible());
        QTest::qWait(300);
        QCOMPARE(server_->CountOf("d"), std::size_t(1));
        QVERIFY(Item("Label6")->isEnabled());
        QTest::mouseClick(Item("Label7"), Qt::LeftButton);  // ОТКРЫТЫЙ
        QVERIFY(Page().isVisible());
        QCOMPARE(window_->windowTitle(), QString("QVConsole"));
    }

    void theWaitAlwaysEnds_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("a result cut mid-way") << 0;
        QTest::newRow("a result that is not sound") << 1;
        QTest::newRow("no result connection") << 2;
        QTest::newRow("the query cannot be sent") << 3;
    }
    void theWaitAlwaysEnds() {
        QFETCH(int, how);
        LogIn();
        Filled(100);
        Page().SetResultWait(1500ms);
        if (how == 3) server_.reset();
        Query();
        if (how == 0) {
            const std::string whole = qvconsole::testing::DatabaseResult(250);
            QCOMPARE(Push(Code('f') + whole.substr(0, whole.size() / 2)), std::string());
        } else if (how == 1) {
            QCOMPARE(Push(Code('f') + F("y", 2) + F("y", 10) + F("x2", 10)), std::string());
        }
        WaitEndedBadly();
        QCOMPARE(Model().rowCount(), 100);  // the previous rows stay
        QCOMPARE(Model().Row(99).cells[kLineColumn], std::string("L09"));
        if (how == 0) Shot(window_.get(), "records-cut-result");
    }

    void aPushedRecordIsAcknowledgedThenPlaced() {
        LogIn();
        Filled(30);  // 02.01.2024 08:00:00 .. 08:00:29, ascending
        QTest::mouseClick(Page().view()->viewport(), Qt::LeftButton, {},
                          Page().view()->visualRect(Model().index(7, 1)).center());
        QCOMPARE(Model().SelectedRows(), std::vector<int>{7});
        QCOMPARE(Push(NewRecordPush("Новая", "02.01.2024 08 00 05")), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Model().rowCount(), 31, 10000);
        QCOMPARE(QString::fromStdString(Model().Row(5).cells[kLineColumn]), QString("Новая"));  // in front of the equal row
        QCOMPARE(Model().Row(5).cells[kTimeColumn], std::string("08:00:05"));
        QCOMPARE(Model().Row(6).cells[kLineColumn], std::string("L05"));
        QCOMPARE(Model().SelectedRows(), std::vector<int>{8});  // the selection follows its record
        // After every row: appended, never dropped.
        QCOMPARE(Push(NewRecordPush("Поздняя", "03.01.2024 10 15 30")), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Model().rowCount(), 32, 10000);
        QCOMPARE(Model().Row(31).cells[kLineColumn], std::string("Поздняя"));
        // The same again (one of the first rows): not added twice.
        QCOMPARE(Push(NewRecordPush("Новая", "02.01.2024 08 00 05")), std::string("1"));
        QTest::qWait(500);
        QCOMPARE(Model().rowCount(), 32);
    }

    void aCommentGoesOutThroughTheRequestQueue() {
        LogIn();
        Filled(30);
        RecordsView* view = Page().view();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        const RecordRow before = Model().Row(1);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(Model().index(1, 7)).center());
        QTest::keyClick(view, Qt::Key_O);
        QVERIFY(view->editing());
        auto* editor = view->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClicks(editor, "k, ");
        editor->insert("перезвонить");  // QTest types only Latin letters
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(server_->CountOf("m"), std::size_t(1), 10000);  // the editor commits queued
        QCOMPARE(Code('m') + server_->Requests().back().fields,
                 CommentRequestBytes(before.cells[0], before.cells[1], before.cells[2], "ok, перезвонить"));
        QCOMPARE(Model().Row(1).cells[kCommentColumn], std::string("ok, перезвонить"));
    }

    void thePopupOpensFromTheMenuKeyAndAFailedFindSaysSo() {
        LogIn();
        Filled(30);
        RecordsView* view = Page().view();
        view->activateWindow();
        view->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QTest::keyClick(view, Qt::Key_Menu);
        QTRY_VERIFY(Page().popup()->isVisible());
        QAction* find = Page().popup()->item(kItemFind);
        QCOMPARE(find->objectName(), QString("N12"));
        QVERIFY(find->isVisible() && find->isEnabled());
        QCOMPARE(find->text(), QString::fromUtf8(qv::kBuiltInTexts[98].data(), qv::kBuiltInTexts[98].size()));
        find->trigger();
        Page().popup()->hide();
        QTRY_VERIFY(Page().findDialog()->isVisible());
        Page().findDialog()->FindText->setText(" L07 ");
        QTest::mouseClick(Page().findDialog()->FindNext, Qt::LeftButton);
        QCOMPARE(view->currentIndex().row(), 7);
        Page().findDialog()->FindText->setText("нет такой");
        QTest::mouseClick(Page().findDialog()->FindNext, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), 10000);
        QCOMPARE(VisibleMessage()->text(), QString("Не удайтся найти \"нет такой\""));
        QCOMPARE(view->currentIndex().row(), 7);
    }

    void thePopupFollowsTheSelectionAndTheRights_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("mayChange");  // delete and protect
        QTest::newRow("administrator") << "Administrator" << true;
        QTest::newRow("without rights") << "oper" << false;
    }
    void thePopupFollowsTheSelectionAndTheRights() {
        QFETCH(QString, user);
        QFETCH(bool, mayChange);
        LogIn(user.toStdString());
        Filled(30);
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        ClickRow(3);
        PopupState one = OpenedPopup("records-popup-one-" + user);
        for (PopupItem item : {kItemBuiltInPlay, kItemShellPlay, kItemOpenWith, kItemFind, kItemSaveAs, kItemExport})
            QVERIFY2(one.visible[item] && one.enabled[item], qPrintable(QString::number(item)));
        QCOMPARE(one.enabled[kItemDelete], mayChange);
        QCOMPARE(one.enabled[kItemProtect], mayChange);
        QVERIFY(!one.protectChecked);

        ClickRow(5, Qt::ControlModifier);
        QCOMPARE(Model().SelectedRows().size(), std::size_t(2));
        PopupState two = OpenedPopup("records-popup-two-" + user);
        for (PopupItem item : {kItemBuiltInPlay, kItemShellPlay, kItemOpenWith, kItemProtect})
            QVERIFY2(!two.enabled[item], qPrintable(QString::number(item)));
        QVERIFY(two.enabled[kItemSaveAs]);
        QCOMPARE(two.enabled[kItemDelete], mayChange);
        // Without the right, the item cannot be reached by its key either:
        // nothing goes out.
        if (!mayChange) {
            Page().popup()->item(kItemDelete)->trigger();
            QTest::qWait(300);
            QCOMPARE(server_->CountOf("n"), std::size_t(0));
        }
        Shot(window_.get(), "records-page-" + user);
    }

    void aConfirmedDeleteSendsTheRowsInSelectionOrder_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void aConfirmedDeleteSendsTheRowsInSelectionOrder() {
        QFETCH(bool, yes);
        LogIn();
        Filled(30);
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        ClickRow(6);
        ClickRow(2, Qt::ControlModifier);
        const RecordRow six = Model().Row(6), two = Model().Row(2);
        const std::string expected = DeleteRecordsRequest({&six, &two});
        // The question is modal: it is answered from a timer while it shows.
        QString asked, buttons;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            QMessageBox* box = VisibleMessage();
            if (!box) return;
            answer.stop();
            asked = box->text();
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
            // Qt's buttons speak the console's language.
            buttons = box->button(QMessageBox::Yes)->text() + " " + box->button(QMessageBox::No)->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        answer.start(50);
        Page().popup()->item(kItemDelete)->trigger();
        QCOMPARE(asked, QString::fromUtf8(qv::kBuiltInTexts[130].data(), qv::kBuiltInTexts[130].size()));
        QCOMPARE(buttons, QString("&Да &Нет"));
        if (!yes) {
            QTest::qWait(300);
            QCOMPARE(server_->CountOf("n"), std::size_t(0));
            QCOMPARE(Model().rowCount(), 30);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(server_->CountOf("n"), std::size_t(1), 10000);
        QCOMPARE(Code('n') + server_->Requests().back().fields, expected);
        QTRY_COMPARE_WITH_TIMEOUT(Model().rowCount(), 28, 10000);
        for (int r = 0; r < Model().rowCount(); ++r)
            QVERIFY(Model().Row(r).cells != six.cells && Model().Row(r).cells != two.cells);
        QVERIFY(Model().SelectedRows().empty());
    }

    // A login ahead on the ordered queue that the server reads and leaves
    // unanswered: the delete and the protect queued behind it wait in the
    // queue for its read time-out, the window turning meanwhile, and the
    // grid follows each once it was written.
    void aDeleteAndAProtectWaitingInTheQueueLeaveTheWindowTurning() {
        LogIn();
        Filled(30);
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        server_->SetLogin(LoginScript::Silent);
        const std::size_t logins = server_->CountOf("a");
        ConsoleRequest held;
        held.host = "127.0.0.1";
        held.bytes = LoginRequestBytes("Administrator", "secret");
        held.readReply = true;
        held.readTimeout = 8000ms;
        window_->client().Send(std::move(held), this);
        QTRY_COMPARE_WITH_TIMEOUT(server_->CountOf("a"), logins + 1, 10000);

        ClickRow(6);
        ClickRow(2, Qt::ControlModifier);
        const RecordRow six = Model().Row(6), two = Model().Row(2), ten = Model().Row(10);
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (QMessageBox* box = VisibleMessage()) {
                answer.stop();
                box->button(QMessageBox::Yes)->click();
            }
        });
        answer.start(50);
        Page().popup()->item(kItemDelete)->trigger();
        // Back at once: nothing has left, the rows are all there.
        QCOMPARE(server_->CountOf("n"), std::size_t(0));
        QCOMPARE(Model().rowCount(), 30);

        ClickRow(10);
        QCOMPARE(OpenedPopup().protectChecked, ten.keep);
        Page().popup()->item(kItemProtect)->trigger();  // the tick turns over
        QCOMPARE(Page().popup()->item(kItemProtect)->isChecked(), !ten.keep);

        int ticksWhileHeld = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            if (server_->CountOf("n") == 0) ++ticksWhileHeld;
        });
        tick.start(20);
        QTRY_COMPARE_WITH_TIMEOUT(server_->CountOf("n"), std::size_t(1), 30000);
        QVERIFY2(ticksWhileHeld >= 5, qPrintable(QString::number(ticksWhileHeld)));
        QCOMPARE(Code('n') + Sent("n").fields, DeleteRecordsRequest({&six, &two}));
        QTRY_COMPARE_WITH_TIMEOUT(Model().rowCount(), 28, 10000);
        for (int r = 0; r < Model().rowCount(); ++r)
            QVERIFY(Model().Row(r).cells != six.cells && Model().Row(r).cells != two.cells);

        QTRY_COMPARE_WITH_TIMEOUT(server_->CountOf("r"), std::size_t(1), 10000);
        QCOMPARE(Code('r') + Sent("r").fields, SetKeepRecordRequest(ten, !ten.keep));
        QCOMPARE(Model().Row(8).cells, ten.cells);  // two rows above it went
        QTRY_COMPARE_WITH_TIMEOUT(Model().Row(8).keep, !ten.keep, 10000);
        QCOMPARE(OpenedPopup().protectChecked, !ten.keep);
    }

    // With the server gone, a confirmed delete and a protect say text 145;
    // the rows stay, the tick goes back and the record's flag is unchanged.
    void aFailedDeleteOrProtectLeavesTheGridAndSaysSo() {
        LogIn();
        Filled(30);
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        server_.reset();
        const QString text145 = QString::fromUtf8(qv::kBuiltInTexts[145].data(), qv::kBuiltInTexts[145].size());

        ClickRow(4);
        const RecordRow four = Model().Row(4);
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (QMessageBox* box = VisibleMessage(); box && box->button(QMessageBox::Yes)) {
                answer.stop();
                box->button(QMessageBox::Yes)->click();
            }
        });
        answer.start(50);
        Page().popup()->item(kItemDelete)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage() && VisibleMessage()->text() == text145, 15000);
        VisibleMessage()->close();
        QCOMPARE(Model().rowCount(), 30);
        QCOMPARE(Model().Row(4).cells, four.cells);

        QCOMPARE(OpenedPopup().protectChecked, four.keep);
        Page().popup()->item(kItemProtect)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage() && VisibleMessage()->text() == text145, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(Page().popup()->item(kItemProtect)->isChecked(), four.keep, 10000);
        VisibleMessage()->close();
        QCOMPARE(Model().Row(4).keep, four.keep);
        QCOMPARE(OpenedPopup().protectChecked, four.keep);
    }
};

QTEST_MAIN(RecordsPageTest)
#include "records_page_test.moc"
