// The records popup's enabling table, delete and protect: the requests as
// the fake server receives them over loopback through the console's own
// ordered queue, and the grid once the queue has written them.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "common/protocol_field.h"
#include "console/records/actions/record_menu.h"
#include "console/records/actions/records_popup.h"
#include "console/records/console_client.h"
#include "console/records/record_actions_binding.h"
#include "tests/console/actions/fake_server.h"
#include "tests/console/actions/test_support.h"

namespace qvconsole {
namespace {

using namespace std::chrono_literals;

RecordRow Row(std::string line, std::string time, bool keep = false) {
    return test::RecordOf(std::move(line), "02.01.2024", std::move(time), keep);
}

void FillFive(RecordsModel& model) {
    RecordsResult r;
    r.rows = {Row("A", "10:00:00", true), Row("B", "10:00:01"), Row("C", "10:00:02", true), Row("D", "10:00:03"),
              Row("E", "10:00:04")};
    model.Fill(std::move(r));
}

// Answers the next message box with `button` and remembers its texts.
struct BoxAnswer {
    QString title, text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    void Arm(QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [this, button] { Answer(button); });
    }
    void Answer(QMessageBox::StandardButton button) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, [this, button] { Answer(button); });
            return;
        }
        title = box->windowTitle();
        text = box->text();
        defaultButton = box->standardButton(box->defaultButton());
        box->button(button)->click();
    }
};

std::vector<std::string> Lines(const std::string& deleteRequest) {
    std::vector<std::string> lines;
    const int count = std::stoi(qv::FieldText(deleteRequest.substr(2, 10)));
    for (int i = 0; i < count; ++i) lines.push_back(qv::FieldText(deleteRequest.substr(12 + 160 * i, 30)));
    return lines;
}

// A grid of five records and the fake server its requests go to, through
// the queue the main window binds.
class RecordsOnServer : public ::testing::Test {
protected:
    void SetUp() override { FillFive(model); }
    test::FakeServer server;
    ConsoleClient client{server.port()};
    QueueRequestSender sender{client, [] { return std::string("127.0.0.1"); }, nullptr, BuiltInText};
    RecordsModel model;
};
class DeleteRecords : public RecordsOnServer {};
class ProtectRecord : public RecordsOnServer {};

TEST(PopupEnabling, FollowsSelectionRightsAndLayout) {
    RecordsModel model;
    FillFive(model);
    const RecordRights none, admin{true, false, false}, settings{false, true, false}, deleter{false, false, true};
    struct Case {
        const char* name;
        std::vector<int> selected;
        RecordRights rights;
        // enabled: built-in, shell, open-with, find, delete, save-as, protect, export
        std::array<bool, kPopupItemCount> enabled;
    } cases[] = {
        {"one row, no rights", {2}, none, {1, 1, 1, 1, 0, 1, 0, 1}},
        {"one row, administrator", {2}, admin, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"one row, settings right", {2}, settings, {1, 1, 1, 1, 0, 1, 1, 1}},
        {"one row, delete right", {2}, deleter, {1, 1, 1, 1, 1, 1, 0, 1}},
        {"two rows, delete right", {1, 3}, deleter, {0, 0, 0, 1, 1, 1, 0, 1}},
        {"two rows, no rights", {1, 3}, none, {0, 0, 0, 1, 0, 1, 0, 1}},
        {"none, administrator", {}, admin, {0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.ClearSelection();
        for (std::size_t i = 0; i < c.selected.size(); ++i) model.SelectCell(c.selected[i], 0, i > 0);
        const PopupState s = PopupEnabling(model, c.rights, c.selected.empty() ? -1 : c.selected.back());
        for (int item = 0; item < kPopupItemCount; ++item) {
            EXPECT_TRUE(s.visible[item]) << item;
            EXPECT_EQ(s.enabled[item], c.enabled[static_cast<std::size_t>(item)]) << item;
        }
    }
    model.SelectCell(2, 0, false);
    EXPECT_TRUE(PopupEnabling(model, admin, 2).protectChecked);  // C is kept
    model.SelectCell(1, 0, false);
    EXPECT_FALSE(PopupEnabling(model, admin, 1).protectChecked);

    RecordsResult one;
    one.rows = {Row("A", "10:00:00")};
    model.Fill(std::move(one));
    EXPECT_FALSE(PopupEnabling(model, admin, 0).enabled[kItemFind]);  // a single record

    model.FillReport({RecordRow{}}, {"EXT", "a", "b", "c", "d", "e", "f"});
    PopupState report = PopupEnabling(model, admin, 0);
    for (int item = 0; item < kPopupItemCount; ++item) EXPECT_EQ(report.visible[item], item == kItemExport) << item;
    EXPECT_FALSE(report.enabled[kItemExport]);  // a blank report row
    RecordRow total;
    total.cells[0] = "101";
    model.FillReport({total}, {"EXT", "a", "b", "c", "d", "e", "f"});
    EXPECT_TRUE(PopupEnabling(model, admin, 0).enabled[kItemExport]);
}

TEST_F(DeleteRecords, ABottomUpShiftRangeIsSentInSelectionOrderAndRemovedWithItsSideData) {
    model.SelectCell(3, 0, false);
    model.ExtendSelection(1);  // Shift towards the top: D, then B, C in the range's order
    const std::vector<int> selected = model.SelectedRows();
    BoxAnswer answer;
    answer.Arm(QMessageBox::Yes);
    bool removed = false;
    ASSERT_TRUE(DeleteSelectedRecords(nullptr, model, {false, false, true}, sender, BuiltInText,
                                      [&] { removed = true; }));
    EXPECT_EQ(answer.text.toStdString(), BuiltInText(130));
    EXPECT_EQ(answer.title.toStdString(), BuiltInText(131));
    EXPECT_EQ(answer.defaultButton, QMessageBox::Yes);

    ASSERT_TRUE(server.WaitForRequests(1, 10s));
    const std::string request = server.Requests().front();
    std::vector<std::string> expected;
    for (int r : selected) expected.push_back(std::string(1, static_cast<char>('A' + r)));
    EXPECT_EQ(Lines(request), expected);
    EXPECT_EQ(qv::FieldText(request.substr(12 + 30, 30)), "02.01.2024 10 00 03");
    EXPECT_EQ(qv::FieldText(request.substr(12 + 60, 50)), "ND");
    EXPECT_EQ(qv::FieldText(request.substr(12 + 110, 50)), "CD");

    ASSERT_TRUE(test::WaitFor([&] { return removed; }));
    ASSERT_EQ(model.Rows().size(), 2u);
    EXPECT_EQ(model.Row(0).cells[kLineColumn], "A");
    EXPECT_TRUE(model.Row(0).keep);
    EXPECT_EQ(model.Row(1).cells[kLineColumn], "E");
    EXPECT_FALSE(model.Row(1).keep);
    EXPECT_EQ(model.Row(1).TransCall(), "EE");
    EXPECT_TRUE(model.SelectedRows().empty());
}

TEST_F(DeleteRecords, NoOrNoRightSendsNothing) {
    model.SelectCell(0, 0, false);
    BoxAnswer answer;
    answer.Arm(QMessageBox::No);
    EXPECT_FALSE(DeleteSelectedRecords(nullptr, model, {true, true, true}, sender, BuiltInText));
    EXPECT_EQ(answer.text.toStdString(), BuiltInText(128));
    EXPECT_EQ(answer.title.toStdString(), BuiltInText(129));
    answer.Arm(QMessageBox::Yes);
    EXPECT_FALSE(DeleteSelectedRecords(nullptr, model, {false, true, false}, sender, BuiltInText));
    EXPECT_FALSE(server.WaitForRequests(1, 500ms));
    EXPECT_EQ(model.Rows().size(), 5u);
}

TEST_F(DeleteRecords, DeletingTheOnlyRecordLeavesAGridWithoutRecords) {
    RecordsResult one;
    one.rows = {Row("A", "10:00:00")};
    model.Fill(std::move(one));
    model.SelectCell(0, 0, false);
    BoxAnswer answer;
    answer.Arm(QMessageBox::Yes);
    ASSERT_TRUE(DeleteSelectedRecords(nullptr, model, {true, false, false}, sender, BuiltInText));
    ASSERT_TRUE(test::WaitFor([&] { return !model.HoldsRecords(); }));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DeleteRecords, AServerThatCannotBeReachedLeavesTheRows) {
    ConsoleClient closed(test::ClosedPort());
    QueueRequestSender unreachable(closed, [] { return std::string("127.0.0.1"); }, nullptr, BuiltInText);
    model.SelectCell(1, 0, false);
    BoxAnswer answer;
    answer.Arm(QMessageBox::Yes);
    bool removed = false;
    EXPECT_TRUE(DeleteSelectedRecords(nullptr, model, {true, false, false}, unreachable, BuiltInText,
                                      [&] { removed = true; }));
    // The queue's outcome has come back when a request queued after it has.
    bool after = false, afterSent = true;
    unreachable.Queue(StopListeningRequest(), [&](bool sent) { after = true, afterSent = sent; });
    ASSERT_TRUE(test::WaitFor([&] { return after; }));
    EXPECT_FALSE(afterSent);
    EXPECT_FALSE(removed);
    EXPECT_EQ(model.Rows().size(), 5u);
    EXPECT_EQ(model.SelectedRows(), std::vector<int>{1});
}

TEST_F(DeleteRecords, RowsFoundByTheirRecordAfterTheGridChangedMeanwhile) {
    model.SelectCell(1, 0, false);
    model.SelectCell(3, 0, true);
    BoxAnswer answer;
    answer.Arm(QMessageBox::Yes);
    bool removed = false;
    ASSERT_TRUE(DeleteSelectedRecords(nullptr, model, {true, false, false}, sender, BuiltInText,
                                      [&] { removed = true; }));
    // Before the outcome comes back (it is a queued call on this thread): a
    // pushed record in front, a sort by line descending, another selection.
    model.InsertRecordRow(0, Row("F", "09:00:00"));
    model.HeaderClicked(kLineColumn, false);
    model.HeaderClicked(kLineColumn, false);
    model.SelectCell(0, 0, false);
    model.AddPlayed("A", "02.01.2024", "10:00:00");
    ASSERT_TRUE(test::WaitFor([&] { return removed; }));
    std::string lines;
    for (const RecordRow& r : model.Rows()) lines += r.cells[kLineColumn];
    EXPECT_EQ(lines, "FECA");
    EXPECT_EQ(model.SelectedRows(), std::vector<int>{0});  // F stays selected
    ASSERT_EQ(model.SortLevels().size(), 1u);
    EXPECT_FALSE(model.SortLevels()[0].ascending);
    EXPECT_TRUE(model.IsPlayed(3));
    EXPECT_TRUE(model.Row(1).keep == false && model.Row(2).keep && model.Row(3).keep);
}

TEST_F(ProtectRecord, TwiceSendsOneThenZeroAndTheFlagFollows) {
    model.SelectCell(1, 0, false);
    QAction n10;
    n10.setCheckable(true);
    n10.setChecked(PopupEnabling(model, {true}, 1).protectChecked);
    int sent = 0;
    QObject::connect(&n10, &QAction::triggered, [&] { sent += qvconsole::ProtectRecord(n10, model, 1, {true}, sender); });
    n10.trigger();
    EXPECT_TRUE(n10.isChecked());
    ASSERT_TRUE(test::WaitFor([&] { return model.Row(1).keep; }));
    EXPECT_EQ(model.SelectedRows(), std::vector<int>{1});
    n10.trigger();
    EXPECT_FALSE(n10.isChecked());
    ASSERT_TRUE(test::WaitFor([&] { return !model.Row(1).keep; }));
    EXPECT_EQ(sent, 2);
    ASSERT_TRUE(server.WaitForRequests(2, 10s));
    const auto requests = server.Requests();
    EXPECT_EQ(requests[0], SetKeepRecordRequest(Row("B", "10:00:01"), true));
    EXPECT_EQ(requests[0].substr(62, 1), "1");
    EXPECT_EQ(requests[1].substr(62, 1), "0");
    EXPECT_EQ(qv::FieldText(requests[1].substr(2, 30)), "B");
    EXPECT_EQ(qv::FieldText(requests[1].substr(32, 30)), "02.01.2024 10 00 01");
    EXPECT_TRUE(model.Row(0).keep);  // the neighbours keep theirs
    EXPECT_TRUE(model.Row(2).keep);
}

TEST_F(ProtectRecord, WithoutTheRightTheTickGoesBackAndNothingIsSent) {
    QAction n10;
    n10.setCheckable(true);
    QObject::connect(&n10, &QAction::triggered, [&] { qvconsole::ProtectRecord(n10, model, 1, {false, false, true}, sender); });
    n10.trigger();
    EXPECT_FALSE(n10.isChecked());
    EXPECT_FALSE(model.Row(1).keep);
    EXPECT_FALSE(server.WaitForRequests(1, 500ms));
}

TEST_F(ProtectRecord, AFailedSendPutsTheTickBackAndLeavesTheFlag) {
    ConsoleClient closed(test::ClosedPort());
    QueueRequestSender unreachable(closed, [] { return std::string("127.0.0.1"); }, nullptr, BuiltInText);
    QAction n10;
    n10.setCheckable(true);
    bool queued = false;
    QObject::connect(&n10, &QAction::triggered,
                     [&] { queued = qvconsole::ProtectRecord(n10, model, 1, {true}, unreachable); });
    n10.trigger();
    EXPECT_TRUE(queued);
    EXPECT_TRUE(n10.isChecked());  // until the queue has tried
    ASSERT_TRUE(test::WaitFor([&] { return !n10.isChecked(); }));
    EXPECT_FALSE(model.Row(1).keep);
}

TEST(RecordsPopup, ItemsInMenuOrderWithTheirTextsAndAReportKeepsOnlyTheExport) {
    RecordsPopup popup(BuiltInText);
    QStringList order;
    for (QAction* a : popup.actions()) order << (a->isSeparator() ? QString("-") : a->objectName());
    EXPECT_EQ(order, (QStringList{"N13", "N1", "N7", "-", "N12", "-", "N2", "N6", "-", "N10", "-", "Excel1"}));
    EXPECT_EQ(popup.item(kItemShellPlay)->text().toStdString(), BuiltInText(96));
    EXPECT_EQ(popup.item(kItemExport)->text().toStdString(), BuiltInText(151));
    EXPECT_TRUE(popup.item(kItemProtect)->isCheckable());

    RecordsModel model;
    FillFive(model);
    model.SelectCell(2, 0, false);
    popup.Apply(PopupEnabling(model, {true}, 2));
    EXPECT_TRUE(popup.item(kItemProtect)->isChecked());
    EXPECT_TRUE(popup.item(kItemDelete)->isEnabled());
    popup.popup(QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&popup));
    {
        const char* shots = QV_SCREENSHOT_DIR;
        QDir().mkpath(shots);
        EXPECT_TRUE(popup.grab().save(QString(shots) + "/records_popup.png"));
    }
    popup.hide();

    model.FillReport({RecordRow{}}, {"EXT", "a", "b", "c", "d", "e", "f"});
    popup.Apply(PopupEnabling(model, {true}, 0));
    int visible = 0;
    for (QAction* a : popup.actions()) visible += a->isVisible();
    EXPECT_EQ(visible, 1);
    EXPECT_TRUE(popup.item(kItemExport)->isVisible());
}

}  // namespace
}  // namespace qvconsole
