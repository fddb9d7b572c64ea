#include "console/records/grid/records_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <filesystem>

#include "console/records/grid/query_dialog.h"
#include "console/records/grid/records_find.h"
#include "tests/console/grid/result_fixtures.h"

namespace qvconsole {
namespace {

// Where the screenshots go: $QV_GRID_SCREENSHOTS, or the test's temporary folder.
std::string ShotPath(const char* name) {
    const QByteArray dir = qgetenv("QV_GRID_SCREENSHOTS");
    const std::filesystem::path folder = dir.isEmpty() ? std::filesystem::path(::testing::TempDir()) : std::filesystem::path(dir.toStdString());
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// Waits (up to 10 s, events running) until `done` holds.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) QTest::qWait(10);
    return done();
}

class RecordsViewTest : public ::testing::Test {
protected:
    void Show(int rows) {
        auto result = ParseRecordsResult(testing::DatabaseResult(rows));
        ASSERT_TRUE(result);
        model.Fill(std::move(*result));
        view.resize(760, 420);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus();
    }
    QPoint Cell(int row, int column) { return view.visualRect(model.index(row, column)).center(); }
    QPoint HeaderPoint(int column) {
        return {view.header()->sectionViewportPosition(column) + view.header()->sectionSize(column) / 2, 15};
    }
    void ClickHeader(int column, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, mods, HeaderPoint(column));
    }
    void Wheel(int delta) {
        const QPoint at = view.viewport()->rect().center();
        QWheelEvent e(at, view.viewport()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &e);
    }

    RecordsModel model;
    RecordsView view{&model};
};

TEST_F(RecordsViewTest, FixedLayoutAndTheFirstRecordIsCurrentAfterAFill) {
    Show(250);
    EXPECT_EQ(view.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(view.rowHeight(0), kRecordsRowHeight);
    EXPECT_EQ(view.rowHeight(249), kRecordsRowHeight);
    EXPECT_EQ(view.header()->height(), kRecordsHeaderHeight);
    for (int c = 0; c < kRecordColumnCount; ++c) EXPECT_EQ(view.columnWidth(c), kRecordsColumnWidths[c]);
    EXPECT_EQ(view.currentIndex(), model.index(0, 0));
    EXPECT_TRUE(model.SelectedRows().empty());
    EXPECT_FALSE(view.accessibleName().isEmpty());
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
}

TEST_F(RecordsViewTest, ClicksKeysAndSelection) {
    Show(30);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, Cell(3, 1));
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{3}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, Cell(6, 1));
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{3, 6}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, Cell(9, 1));
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{3, 6, 7, 8, 9}));
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{10}));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(model.SelectedRows().size(), 30u);

    // The right button on a selected row keeps the selection for the popup.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, Cell(2, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, Cell(4, 0));
    QSignalSpy popups(&view, &RecordsView::popupRequested);
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, Cell(2, 3));
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{2, 4}));
    EXPECT_EQ(view.currentIndex().row(), 2);
    // ... and on another row selects only that row.
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, Cell(7, 3));
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{7}));
    // The popup opens from the context-menu key too.
    QTest::keyClick(&view, Qt::Key_Menu);
    EXPECT_GE(popups.count(), 1);
}

TEST_F(RecordsViewTest, HeaderClicksAndCtrlClicksSort) {
    Show(30);  // lines L00..L09 repeating, times ascending
    ClickHeader(kLineColumn);
    EXPECT_EQ(model.SortLevels(), (std::vector<RecordsModel::SortLevel>{{kLineColumn, true}}));
    EXPECT_EQ(model.Row(0).cells[kLineColumn], "L00");
    EXPECT_EQ(model.Row(3).cells[kLineColumn], "L01");
    ClickHeader(kTimeColumn, Qt::ControlModifier);
    ClickHeader(kTimeColumn, Qt::ControlModifier);
    EXPECT_EQ(model.SortLevels(),
              (std::vector<RecordsModel::SortLevel>{{kLineColumn, true}, {kTimeColumn, false}}));
    EXPECT_EQ(model.Row(0).cells[kTimeColumn], testing::Call(20).time);
    EXPECT_EQ(model.Row(2).cells[kTimeColumn], testing::Call(0).time);
    ClickHeader(kDateColumn);
    EXPECT_EQ(model.SortLevels(), (std::vector<RecordsModel::SortLevel>{{kDateColumn, true}}));
}

TEST_F(RecordsViewTest, TheWheelScrollsTenRowsANotch) {
    Show(250);
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 30);
    Wheel(-120);
    EXPECT_EQ(bar->value(), 10);
    Wheel(-240);
    EXPECT_EQ(bar->value(), 30);
    Wheel(120);
    EXPECT_EQ(bar->value(), 20);
    for (int i = 0; i < 40; ++i) Wheel(-120);
    EXPECT_EQ(bar->value(), bar->maximum());  // the last row at the bottom
    EXPECT_EQ(view.rowAt(view.viewport()->height() - 2), 249);
    for (int i = 0; i < 40; ++i) Wheel(120);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(view.rowAt(1), 0);
}

TEST_F(RecordsViewTest, ACommentIsCommittedByEnterDownOrAClickElsewhere) {
    Show(30);
    QSignalSpy committed(&model, &RecordsModel::commentCommitted);
    struct Case {
        const char* name;
        int row;
        std::function<void()> leave;
    } cases[] = {
        {"Enter", 1, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }},
        {"Down", 4, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); }},
        {"Up", 8, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); }},
        {"a click on another cell", 11, [&] { QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, Cell(20, 2)); }},
        {"a header click", 14, [&] { ClickHeader(kLengthColumn); }},
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordRow before = model.Row(c.row);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, Cell(c.row, kCommentColumn));
        QTest::keyClick(&view, Qt::Key_O);
        ASSERT_TRUE(view.editing());
        EXPECT_EQ(model.editedRow(), c.row);
        QTest::keyClicks(QApplication::focusWidget(), "k-1");
        c.leave();
        ++expected;
        ASSERT_TRUE(WaitFor([&] { return committed.count() == expected; }));
        QTest::qWait(20);
        ASSERT_EQ(committed.count(), expected);
        const QByteArray request = committed.back()[1].toByteArray();
        EXPECT_EQ(request.toStdString(),
                  CommentRequestBytes(before.cells[0], before.cells[1], before.cells[2], "ok-1"));
    }
}

TEST_F(RecordsViewTest, ACommentThatMayBeCutDoesNotOpenForEditing) {
    qv::CallRow full = testing::Call(0);
    full.comment = "12345678901234567890";
    auto result = ParseRecordsResult(testing::DatabaseResult({full, testing::Call(1)}));
    ASSERT_TRUE(result);
    model.Fill(std::move(*result));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy committed(&model, &RecordsModel::commentCommitted);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, Cell(0, kCommentColumn));
    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_FALSE(view.editing());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, Cell(0, kCommentColumn));
    EXPECT_FALSE(view.editing());
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::qWait(50);
    EXPECT_EQ(committed.count(), 0);
    EXPECT_EQ(model.Row(0).cells[kCommentColumn], "12345678901234567890");
}

TEST_F(RecordsViewTest, TheEditedRowFollowsAPushedRecord) {
    Show(10);
    QSignalSpy committed(&model, &RecordsModel::commentCommitted);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, Cell(5, kCommentColumn));
    QTest::keyClick(&view, Qt::Key_N);
    ASSERT_TRUE(view.editing());
    QTest::keyClicks(QApplication::focusWidget(), "ew");
    const RecordRow edited = model.Row(5);
    OpenQuery all;
    StoreOpenQuery({}, all);
    RecordsQueryState showing;
    showing.ResultFilled();
    NewRecord n;
    n.line = "N";
    n.date = "02.01.2024";
    n.time = "08:00:00";  // in front of every row
    n.extensionIndex = "0";
    n.sortKey = StampOf(n.date, n.time);
    ASSERT_EQ(model.AddNewRecordRow(n, all, showing).row, 0);
    EXPECT_EQ(model.editedRow(), 6);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return committed.count() == 1; }));
    EXPECT_EQ(committed[0][0].toInt(), 6);
    EXPECT_EQ(model.Row(6).cells[kLineColumn], edited.cells[kLineColumn]);
    EXPECT_EQ(model.Row(6).cells[kCommentColumn], "new");
}

TEST(RecordsViewFocus, TabReachesTheGridAndLeavesIt) {
    QWidget window;
    auto* before = new QLineEdit(&window);
    RecordsModel model;
    auto* view = new RecordsView(&model, &window);
    auto* after = new QLineEdit(&window);
    before->setGeometry(0, 0, 100, 20);
    view->setGeometry(0, 20, 400, 200);
    after->setGeometry(0, 220, 100, 20);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto result = ParseRecordsResult(testing::DatabaseResult(5));
    ASSERT_TRUE(result);
    model.Fill(std::move(*result));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 1);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
}

TEST_F(RecordsViewTest, AnEmptyGridIgnoresClicksAndKeys) {
    Show(0);
    ClickHeader(kLineColumn);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_TRUE(model.SortLevels().empty());
    EXPECT_TRUE(model.SelectedRows().empty());
    EXPECT_FALSE(model.HoldsRecords());
}

// The painted grid: white rows, blue selected rows, green played rows and a
// sort mark in the header; saved as a screenshot.
TEST_F(RecordsViewTest, ScreenshotShowsTheColoursAndSortMarks) {
    Show(40);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, Cell(4, 1));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, Cell(5, 1));
    QApplication::processEvents();
    const QImage unsorted = view.header()->grab().toImage();
    ClickHeader(kTimeColumn);
    ClickHeader(kTimeColumn);  // descending: rows reversed, selection kept at rows 4 and 5
    ClickHeader(kLineColumn, Qt::ControlModifier);
    model.AddPlayed(model.Row(8).cells[0], model.Row(8).cells[1], model.Row(8).cells[2]);
    QApplication::processEvents();
    const QImage shot = view.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QString::fromStdString(ShotPath("records_view.png"))));
    auto colourAt = [&](int row, int column) {
        const QPoint p = view.viewport()->mapTo(&view, view.visualRect(model.index(row, column)).topLeft() + QPoint(60, 15));
        return QColor(shot.pixel(p));
    };
    EXPECT_EQ(colourAt(4, 3), QColor(170, 170, 235));
    EXPECT_EQ(colourAt(5, 3), QColor(170, 170, 235));
    EXPECT_EQ(colourAt(7, 3), QColor(Qt::white));
    EXPECT_EQ(colourAt(8, 3), QColor(192, 220, 192));
    EXPECT_EQ(model.Row(0).cells[kTimeColumn], testing::Call(39).time);
    // The sort marks: the header of a sorted column changed, the others not.
    const QImage sorted = view.header()->grab().toImage();
    ASSERT_EQ(sorted.size(), unsorted.size());
    for (int column = 0; column < kRecordColumnCount; ++column) {
        int changed = 0, dark = 0;
        const int left = view.header()->sectionViewportPosition(column);
        for (int x = left + 2; x < left + view.header()->sectionSize(column) - 1; ++x)
            for (int y = 0; y < sorted.height(); ++y)
                if (sorted.pixel(x, y) != unsorted.pixel(x, y)) {
                    ++changed;
                    if (QColor(sorted.pixel(x, y)).lightness() < 60) ++dark;
                }
        const bool marked = column == kTimeColumn || column == kLineColumn;
        EXPECT_EQ(dark > 15, marked) << "column " << column << ": " << dark << " dark of " << changed << " changed";
    }
}

TEST_F(RecordsViewTest, FindStepsThroughTheCurrentColumn) {
    Show(30);  // lines L00..L09 three times
    RecordsFindDialog find(&view);
    find.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&find));
    QSignalSpy notFound(&find, &RecordsFindDialog::notFound);
    EXPECT_FALSE(find.FindNext->isEnabled());
    find.FindText->setText(QStringLiteral("  L...7 "));
    QTest::mouseClick(find.FindNext, Qt::LeftButton);
    EXPECT_EQ(view.currentIndex(), model.index(7, kLineColumn));
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{7}));
    QTest::mouseClick(find.FindNext, Qt::LeftButton);
    EXPECT_EQ(view.currentIndex().row(), 17);
    QTest::mouseClick(find.FindNext, Qt::LeftButton);
    QTest::mouseClick(find.FindNext, Qt::LeftButton);  // no wrap: stays at 27
    EXPECT_EQ(view.currentIndex().row(), 27);
    ASSERT_EQ(notFound.count(), 1);
    EXPECT_EQ(FindFailedText("Не удайтся найти", notFound[0][0].toString()),
              QStringLiteral("Не удайтся найти \"L...7\""));
    find.Up->setChecked(true);
    QTest::mouseClick(find.FindNext, Qt::LeftButton);
    EXPECT_EQ(view.currentIndex().row(), 17);
    find.FindText->setText(QStringLiteral("L0"));
    find.WholeWord->setChecked(true);
    QTest::mouseClick(find.FindNext, Qt::LeftButton);  // "L0" is never a whole cell word
    EXPECT_EQ(notFound.count(), 2);
    for (QWidget* w : find.findChildren<QWidget*>()) {
        if (w->focusPolicy() != Qt::NoFocus && w->isVisible() && !w->inherits("QGroupBox")) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
    QTest::mouseClick(find.Cancel, Qt::LeftButton);
    EXPECT_FALSE(find.isVisible());
}

TEST(QueryDialog, DefaultsSwitchesAndTheRequest) {
    TForm3 dialog;
    dialog.SetDates(QDate(2024, 1, 2));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Поиск записей"));
    const QueryRequest first = dialog.Request();
    EXPECT_EQ(first.fromDate, "02.01.2024");
    EXPECT_EQ(first.fromTime, "00:00:00");
    EXPECT_EQ(first.toDate, "02.01.2024");
    EXPECT_EQ(first.toTime, "23:59:59");
    EXPECT_FALSE(dialog.Edit1->isEnabled());
    EXPECT_FALSE(dialog.Edit2->isEnabled());
    EXPECT_FALSE(dialog.Edit3->isEnabled());

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto tick = [](QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); };
    tick(dialog.CheckBox3);
    tick(dialog.CheckBox4);
    EXPECT_FALSE(dialog.Date1->isEnabled());
    EXPECT_FALSE(dialog.Time2->isEnabled());
    tick(dialog.CheckBox5);
    EXPECT_TRUE(dialog.Edit3->isEnabled());
    dialog.Edit3->setText(QStringLiteral("  101, 102  "));
    dialog.Edit2->setText(QStringLiteral(" 201 "));  // switch off: sent all the same
    const QueryRequest r = dialog.Request();
    EXPECT_EQ(r.fromDate, "01.01.1899");
    EXPECT_EQ(r.fromTime, "00:00:00");
    EXPECT_EQ(r.toDate, "01.01.2099");
    EXPECT_EQ(r.toTime, "23:59:59");
    EXPECT_TRUE(r.numbersOn);
    EXPECT_EQ(r.numbers, "101, 102");
    EXPECT_FALSE(r.extensionsOn);
    EXPECT_EQ(r.extensions, "201");

    // Prepared from the open query: the lines and internal numbers lists and
    // their switches; the numbers list stays as the dialog held it.
    OpenQuery open;
    open.linesOn = true;
    open.lines = "Склад";
    open.extensions = "300-310";
    dialog.Prepare(open);
    EXPECT_TRUE(dialog.Edit1->isEnabled());
    EXPECT_FALSE(dialog.Edit2->isEnabled());
    EXPECT_EQ(dialog.Edit2->text(), QStringLiteral("300-310"));
    EXPECT_EQ(dialog.Edit3->text(), QStringLiteral("  101, 102  "));
    EXPECT_TRUE(dialog.CheckBox5->isChecked());

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
}

TEST(QueryDialog, EveryControlIsNamedAndReachedByTab) {
    TForm3 dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    std::vector<QWidget*> controls = {dialog.CheckBox3, dialog.Date1,     dialog.Time1, dialog.CheckBox4,
                                      dialog.Date2,     dialog.Time2,     dialog.CheckBox1, dialog.CheckBox2,
                                      dialog.CheckBox5, dialog.Button1,   dialog.Button2};
    for (QWidget* w : controls) EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    for (QWidget* w : {static_cast<QWidget*>(dialog.Edit1), static_cast<QWidget*>(dialog.Edit2),
                       static_cast<QWidget*>(dialog.Edit3)})
        EXPECT_FALSE(w->accessibleName().isEmpty());
    dialog.CheckBox3->setFocus();
    std::vector<QString> reached;
    for (int i = 0; i < 20; ++i) {
        reached.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (const char* name : {"CheckBox3", "Date1", "Time1", "CheckBox4", "Date2", "Time2", "CheckBox1", "CheckBox2",
                             "CheckBox5", "Button1", "Button2"})
        EXPECT_NE(std::find(reached.begin(), reached.end(), QString::fromLatin1(name)), reached.end()) << name;
    const QImage shot = dialog.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(ShotPath("query_dialog.png"))));
}

}  // namespace
}  // namespace qvconsole
