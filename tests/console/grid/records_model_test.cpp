#include "console/records/grid/records_model.h"

#include <QColor>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "common/protocol_field.h"
#include "tests/console/grid/result_fixtures.h"

namespace qvconsole {
namespace {

RecordRow Row(std::string line, std::string date, std::string time, std::string comment = "") {
    RecordRow r;
    r.cells = {line, date, time, "00:00:10", "201", "84950000000", "101", comment};
    return r;
}

RecordsResult Result(ResultForm form, std::vector<RecordRow> rows) { return {form, std::move(rows)}; }

// Lines L0, L1, … on `date`, one minute apart from 10:00:00 (at most ten).
std::vector<RecordRow> MinuteRows(int count, const std::string& date) {
    std::vector<RecordRow> rows;
    for (int i = 0; i < count; ++i) rows.push_back(Row("L" + std::to_string(i), date, "10:0" + std::to_string(i) + ":00"));
    return rows;
}

std::vector<std::string> Column(const RecordsModel& m, int column) {
    std::vector<std::string> out;
    for (const auto& r : m.Rows()) out.push_back(r.cells[static_cast<std::size_t>(column)]);
    return out;
}

std::vector<std::string> Lines(const RecordsModel& m) { return Column(m, kLineColumn); }

NewRecord Pushed(std::string line, std::string date, std::string time) {
    NewRecord n;
    n.line = std::move(line);
    n.date = std::move(date);
    n.time = std::move(time);
    n.length = "00:00:10";
    n.extensions = "201";
    n.number = "84950000000";
    n.callerId = "101";
    n.extensionIndex = "0";
    n.sortKey = StampOf(n.date, n.time);
    return n;
}

OpenQuery WholeRange() {
    OpenQuery q;
    StoreOpenQuery({}, q);
    return q;
}

RecordsQueryState Showing() {
    RecordsQueryState s;
    s.ResultFilled();
    return s;
}

TEST(RecordsModel, FillsFromTheServersResultsOf0And100And250Rows) {
    for (int count : {0, 100, 250}) {
        RecordsModel model;
        auto result = ParseRecordsResult(testing::DatabaseResult(count));
        ASSERT_TRUE(result);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.Fill(std::move(*result));
        EXPECT_EQ(resets.count(), 1);
        EXPECT_EQ(model.rowCount(), count);
        EXPECT_EQ(model.columnCount(), 8);
        EXPECT_EQ(model.HoldsRecords(), count > 0);
        if (count > 0) {
            EXPECT_EQ(model.data(model.index(count - 1, kTimeColumn)).toString().toStdString(),
                      testing::Call(count - 1).time);
            EXPECT_EQ(model.Row(0).keep, true);
            EXPECT_EQ(model.Row(1).keep, false);
        }
    }
    RecordsModel model;
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("НАЗВАНИЕ ЛИНИИ"));
    EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("КОММЕНТАРИЙ"));
}

// Where a pushed record goes: the rows of the grid (by line name) before
// and after, the record, and its expected place.
struct InsertionCase {
    const char* name;
    ResultForm form;
    std::vector<RecordRow> rows;
    std::vector<RecordsModel::SortLevel> levels;  // built by header clicks
    NewRecord record;
    std::vector<std::string> after;
};

TEST(RecordsModel, InsertionTable) {
    const std::string d = "02.01.2024";
    const InsertionCase cases[] = {
        {"ascending result, latest record goes last", ResultForm::Database,
         {Row("A", d, "10:00:00"), Row("B", d, "11:00:00")}, {}, Pushed("N", d, "12:00:00"), {"A", "B", "N"}},
        {"ascending result, earliest record goes first", ResultForm::Database,
         {Row("A", d, "10:00:00"), Row("B", d, "11:00:00")}, {}, Pushed("N", "01.01.2024", "23:00:00"),
         {"N", "A", "B"}},
        {"ascending result, in front of the rows of its own time", ResultForm::Database,
         {Row("A", d, "10:00:00"), Row("B", d, "11:00:00"), Row("C", d, "11:00:00")}, {}, Pushed("N", d, "11:00:00"),
         {"A", "N", "B", "C"}},
        {"newest-first result, latest record goes first", ResultForm::FolderScan,
         {Row("B", d, "11:00:00"), Row("A", d, "10:00:00")}, {}, Pushed("N", d, "12:00:00"), {"N", "B", "A"}},
        {"newest-first result, a record earlier than every row is appended, not dropped", ResultForm::FolderScan,
         {Row("B", d, "11:00:00"), Row("A", d, "10:00:00")}, {}, Pushed("N", d, "09:00:00"), {"B", "A", "N"}},
        {"newest-first result, in front of the rows of its own time", ResultForm::FolderScan,
         {Row("C", d, "12:00:00"), Row("B", d, "11:00:00"), Row("A", d, "11:00:00")}, {}, Pushed("N", d, "11:00:00"),
         {"C", "N", "B", "A"}},
        {"empty grid: the first record", ResultForm::Database, {}, {}, Pushed("N", d, "11:00:00"), {"N"}},
        {"sorted by line ascending: between A and C", ResultForm::Database,
         {Row("A", d, "10:00:00"), Row("C", d, "09:00:00")}, {{kLineColumn, true}}, Pushed("B", d, "11:00:00"),
         {"A", "B", "C"}},
        {"sorted by line ascending: in front of the equal rows", ResultForm::Database,
         {Row("A", d, "10:00:00"), Row("B", d, "09:00:00"), Row("B", d, "08:00:00"), Row("C", d, "07:00:00")},
         {{kLineColumn, true}}, Pushed("B", d, "11:00:00"), {"A", "B", "B", "B", "C"}},
        {"sorted by line descending", ResultForm::Database, {Row("A", d, "10:00:00"), Row("C", d, "09:00:00")},
         {{kLineColumn, false}}, Pushed("B", d, "11:00:00"), {"C", "B", "A"}},
        {"sorted by line, then time descending", ResultForm::Database,
         {Row("A", d, "10:00:00"), Row("B", d, "12:00:00"), Row("B", d, "09:00:00"), Row("C", d, "07:00:00")},
         {{kLineColumn, true}, {kTimeColumn, false}}, Pushed("B", d, "11:00:00"), {"A", "B", "B", "B", "C"}},
        {"sorted: after every row", ResultForm::Database, {Row("A", d, "10:00:00"), Row("B", d, "09:00:00")},
         {{kLineColumn, true}}, Pushed("Z", d, "11:00:00"), {"A", "B", "Z"}},
    };
    for (const InsertionCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordsModel model;
        model.Fill(Result(c.form, c.rows));
        for (std::size_t i = 0; i < c.levels.size(); ++i) {
            model.HeaderClicked(c.levels[i].column, i > 0);
            if (!c.levels[i].ascending) model.HeaderClicked(c.levels[i].column, true);
        }
        if (!c.rows.empty()) {
            ASSERT_EQ(model.SortLevels(), c.levels);
        }
        const auto added = model.AddNewRecordRow(c.record, WholeRange(), Showing());
        ASSERT_EQ(added.outcome, RecordsModel::AddOutcome::Added);
        EXPECT_EQ(Lines(model), c.after);
        EXPECT_EQ(model.Row(added.row).cells[kLineColumn], c.record.line);
        EXPECT_EQ(model.Row(added.row).cells[kTimeColumn], c.record.time);
        EXPECT_EQ(model.Row(added.row).cells[kCommentColumn], "");
        EXPECT_FALSE(model.Row(added.row).keep);
        EXPECT_EQ(model.Row(added.row).TransCall(), "201");
    }
    // Under the sort with two levels the new B 11:00 sits between B 12:00 and B 09:00.
    RecordsModel model;
    model.Fill(Result(ResultForm::Database, {Row("B", d, "12:00:00"), Row("B", d, "09:00:00")}));
    model.HeaderClicked(kTimeColumn, false);
    model.HeaderClicked(kTimeColumn, false);  // descending
    EXPECT_EQ(model.AddNewRecordRow(Pushed("B", d, "11:00:00"), WholeRange(), Showing()).row, 1);
}

TEST(RecordsModel, DuplicatesOfTheFirstSixRowsOnlyAreNotAdded) {
    const std::string d = "02.01.2024";
    std::vector<RecordRow> rows;
    for (int i = 0; i < 8; ++i) rows.push_back(Row("L" + std::to_string(i), d, "10:00:0" + std::to_string(i)));
    RecordsModel model;
    model.Fill(Result(ResultForm::Database, rows));
    EXPECT_EQ(model.AddNewRecordRow(Pushed("L5", d, "10:00:05"), WholeRange(), Showing()).outcome,
              RecordsModel::AddOutcome::Duplicate);
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_EQ(model.AddNewRecordRow(Pushed("L6", d, "10:00:06"), WholeRange(), Showing()).outcome,
              RecordsModel::AddOutcome::Added);
    EXPECT_EQ(model.rowCount(), 9);
}

TEST(RecordsModel, PushedRecordsWaitForAShownResultOfRecords) {
    RecordsModel model;
    model.Fill(Result(ResultForm::Database, {Row("A", "02.01.2024", "10:00:00")}));
    RecordsQueryState pending = Showing();
    pending.QuerySent();
    RecordsQueryState report = Showing();
    report.reportShown = true;
    for (const RecordsQueryState& s : {RecordsQueryState{}, pending, report})
        EXPECT_EQ(model.AddNewRecordRow(Pushed("B", "02.01.2024", "11:00:00"), WholeRange(), s).outcome,
                  RecordsModel::AddOutcome::NotTaken);
    OpenQuery other = WholeRange();
    other.linesOn = true;
    other.lineItems = {"Z"};
    EXPECT_EQ(model.AddNewRecordRow(Pushed("B", "02.01.2024", "11:00:00"), other, Showing()).outcome,
              RecordsModel::AddOutcome::Outside);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(RecordsModel, SelectionAndTheEditedRowFollowAnInsertion) {
    const std::string d = "02.01.2024";
    RecordsModel model;
    model.Fill(Result(ResultForm::Database, MinuteRows(6, d)));
    model.SelectCell(4, 0, false);  // grid row 5
    model.SelectCell(2, 0, true);   // grid row 3
    model.BeginCommentEdit(3);
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{4, 2}));
    const auto added = model.AddNewRecordRow(Pushed("N", d, "10:02:30"), WholeRange(), Showing());
    ASSERT_EQ(added.row, 3);
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{5, 2}));
    EXPECT_TRUE(model.IsSelected(5));
    EXPECT_TRUE(model.IsSelected(2));
    EXPECT_FALSE(model.IsSelected(3));
    EXPECT_FALSE(model.IsSelected(4));
    EXPECT_EQ(model.Row(5).cells[kLineColumn], "L4");
    EXPECT_EQ(model.Row(2).cells[kLineColumn], "L2");
    EXPECT_EQ(model.editedRow(), 4);
    EXPECT_EQ(model.Row(model.editedRow()).cells[kLineColumn], "L3");
}

TEST(RecordsModel, RowsRemovedInPlaceKeepTheRestsOrderSelectionSortAndPlayedMarks) {
    const std::string d = "02.01.2024";
    RecordsModel model;
    model.Fill(Result(ResultForm::Database, MinuteRows(8, d)));
    model.HeaderClicked(kTimeColumn, false);
    model.HeaderClicked(kTimeColumn, false);  // newest first: L7 .. L0
    model.AddPlayed("L2", d, "10:02:00");
    model.SelectCell(6, 0, false);  // L1
    model.SelectCell(1, 0, true);   // L6
    model.SelectCell(3, 0, true);   // L4
    model.BeginCommentEdit(7);      // L0
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Two runs (rows 2..3 and 6), out of order, with a repeat and a row that is not there.
    model.RemoveRecordRows({6, 3, 2, 99, 3, -1});
    EXPECT_EQ(Lines(model), (std::vector<std::string>{"L7", "L6", "L3", "L2", "L0"}));
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.SelectedRows(), std::vector<int>{1});  // L6 stays, L1 and L4 went
    for (int r = 0; r < model.rowCount(); ++r) EXPECT_EQ(model.IsSelected(r), r == 1) << r;
    EXPECT_EQ(model.editedRow(), 4);
    EXPECT_EQ(model.Row(model.editedRow()).cells[kLineColumn], "L0");
    EXPECT_TRUE(model.IsPlayed(3));
    ASSERT_EQ(model.SortLevels().size(), 1u);
    EXPECT_FALSE(model.SortLevels()[0].ascending);

    model.SetKeep(2, true);
    EXPECT_TRUE(model.Row(2).keep);
    EXPECT_FALSE(model.Row(1).keep);
    model.SetKeep(5, true);  // no such row: nothing happens
    model.RemoveRecordRows({4});
    EXPECT_EQ(model.editedRow(), -1);
    model.RemoveRecordRows({0, 1, 2, 3});
    EXPECT_FALSE(model.HoldsRecords());
    EXPECT_TRUE(model.SelectedRows().empty());
}

TEST(RecordsModel, SelectionEvents) {
    std::vector<RecordRow> rows;
    for (int i = 0; i < 10; ++i) rows.push_back(Row("L" + std::to_string(i), "02.01.2024", "10:00:00"));
    RecordsModel model;
    model.SelectCell(0, 0, false);  // no records: nothing
    EXPECT_TRUE(model.SelectedRows().empty());
    model.Fill(Result(ResultForm::Database, rows));
    model.SelectCell(7, 7, false);
    EXPECT_TRUE(model.commentColumnEditable());
    model.SelectCell(3, 1, true);
    model.SelectCell(5, 1, true);
    EXPECT_FALSE(model.commentColumnEditable());
    model.SelectCell(3, 1, true);  // Ctrl on a selected row removes it
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{7, 5}));
    model.ExtendSelection(2);  // Shift: from the last selected row, 5, up to 2
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{7, 5, 4, 3, 2}));
    model.SelectCell(9, 0, false);
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{9}));
    model.SelectAll();
    EXPECT_EQ(model.SelectedRows().size(), 10u);
    EXPECT_EQ(model.data(model.index(4, 0), Qt::BackgroundRole).value<QColor>(), QColor(170, 170, 235));
    model.ClearSelection();
    EXPECT_TRUE(model.SelectedRows().empty());
    EXPECT_EQ(model.data(model.index(4, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    model.AddPlayed("L4", "02.01.2024", "10:00:00");
    EXPECT_EQ(model.data(model.index(4, 0), Qt::BackgroundRole).value<QColor>(), QColor(192, 220, 192));
    EXPECT_EQ(model.data(model.index(5, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
}

TEST(RecordsModel, HeaderClicksBuildTheSortLevels) {
    using L = RecordsModel::SortLevel;
    RecordsModel model;
    model.HeaderClicked(kLineColumn, false);  // no records: nothing
    EXPECT_TRUE(model.SortLevels().empty());
    model.Fill(Result(ResultForm::Database, {Row("B", "02.01.2024", "10:00:00"), Row("A", "02.01.2024", "11:00:00")}));
    struct Step {
        int column;
        bool ctrl;
        std::vector<L> levels;
    } steps[] = {
        {kLineColumn, false, {{kLineColumn, true}}},
        {kLineColumn, false, {{kLineColumn, false}}},
        {kTimeColumn, false, {{kTimeColumn, true}}},
        {kLineColumn, true, {{kTimeColumn, true}, {kLineColumn, true}}},
        {kTimeColumn, true, {{kTimeColumn, false}, {kLineColumn, true}}},
        {kLineColumn, false, {{kLineColumn, false}}},
        {-1, false, {{kLineColumn, true}}},  // right of the last column: column 0
    };
    for (const Step& s : steps) {
        model.HeaderClicked(s.column, s.ctrl);
        EXPECT_EQ(model.SortLevels(), s.levels) << s.column << (s.ctrl ? " ctrl" : "");
    }
    EXPECT_EQ(model.headerData(kLineColumn, Qt::Horizontal, RecordsModel::SortMarksRole).toList(),
              QVariantList{1});
    EXPECT_TRUE(model.headerData(kTimeColumn, Qt::Horizontal, RecordsModel::SortMarksRole).toList().isEmpty());
    model.ResetForQuery();
    EXPECT_TRUE(model.SortLevels().empty());
}

TEST(RecordsModel, SortCases) {
    struct Case {
        const char* name;
        std::vector<RecordRow> rows;
        std::vector<std::pair<int, bool>> clicks;  // column, ctrl
        int column;
        std::vector<std::string> after;  // that column, then the line names
        std::vector<std::string> lines;
    } cases[] = {
        {"the date column orders by year, month, day",
         {Row("a", "05.01.2024", "1"), Row("b", "01.02.2023", "2"), Row("c", "31.12.2023", "3"),
          Row("d", "04.01.2024", "4")},
         {{kDateColumn, false}}, kDateColumn, {"01.02.2023", "31.12.2023", "04.01.2024", "05.01.2024"},
         {"b", "c", "d", "a"}},
        {"the time is not consulted for ties of the date: they keep their order",
         {Row("a", "02.01.2024", "12:00:00"), Row("b", "01.01.2024", "09:00:00"), Row("c", "02.01.2024", "08:00:00")},
         {{kDateColumn, false}}, kLineColumn, {"b", "a", "c"}, {"b", "a", "c"}},
        {"texts order by their Windows-1251 codes: Ё and ё before А, Latin before both",
         {Row("Я", "d", "t"), Row("ё", "d", "t"), Row("А", "d", "t"), Row("Ё", "d", "t"), Row("Z", "d", "t"),
          Row("Ёж", "d", "t")},
         {{kLineColumn, false}}, kLineColumn, {"Z", "Ё", "Ёж", "ё", "А", "Я"}, {"Z", "Ё", "Ёж", "ё", "А", "Я"}},
        {"descending text",
         {Row("Б", "d", "t"), Row("A", "d", "t"), Row("В", "d", "t")}, {{kLineColumn, false}, {kLineColumn, false}},
         kLineColumn, {"В", "Б", "A"}, {"В", "Б", "A"}},
        {"a second key orders only inside runs of the first",
         {Row("B", "d", "3"), Row("A", "d", "2"), Row("B", "d", "1"), Row("A", "d", "1")},
         {{kLineColumn, false}, {kTimeColumn, true}}, kTimeColumn, {"1", "2", "1", "3"}, {"A", "A", "B", "B"}},
        {"three keys never cross the first key's runs",
         {Row("B", "d", "1", "x"), Row("A", "d", "2", "y"), Row("A", "d", "1", "y"), Row("B", "d", "1", "w"),
          Row("A", "d", "1", "x")},
         {{kLineColumn, false}, {kTimeColumn, true}, {kCommentColumn, true}}, kCommentColumn,
         {"x", "y", "y", "w", "x"}, {"A", "A", "A", "B", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordsModel model;
        model.Fill(Result(ResultForm::Database, c.rows));
        for (auto [column, ctrl] : c.clicks) model.HeaderClicked(column, ctrl);
        EXPECT_EQ(Column(model, c.column), c.after);
        EXPECT_EQ(Lines(model), c.lines);
    }
}

TEST(RecordsModel, AReportSortsAsNumbers) {
    RecordsModel model;
    auto row = [](std::string a, std::string b) {
        RecordRow r;
        r.cells[0] = std::move(a);
        r.cells[1] = std::move(b);
        return r;
    };
    model.FillReport({row("201", "10"), row("3", "9"), row("1000", "100"), row("45", "9")},
                     {"ВН. НОМЕР", "ВСЕГО", "", "", "", "", ""});
    EXPECT_EQ(model.columnCount(), 7);
    model.HeaderClicked(1, false);
    EXPECT_EQ(Column(model, 0), (std::vector<std::string>{"3", "45", "201", "1000"}));
    model.HeaderClicked(0, false);
    EXPECT_EQ(Column(model, 0), (std::vector<std::string>{"3", "45", "201", "1000"}));
    model.HeaderClicked(0, false);
    EXPECT_EQ(Column(model, 0), (std::vector<std::string>{"1000", "201", "45", "3"}));
    EXPECT_FALSE(model.flags(model.index(0, 6)) & Qt::ItemIsEditable);
}

TEST(RecordsModel, ASortKeepsTheSelectedPositions) {
    RecordsModel model;
    model.Fill(Result(ResultForm::Database,
                      {Row("C", "d", "t"), Row("A", "d", "t"), Row("B", "d", "t"), Row("D", "d", "t")}));
    model.SelectCell(0, 0, false);
    model.SelectCell(3, 0, true);
    model.HeaderClicked(kLineColumn, false);
    EXPECT_EQ(Lines(model), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(model.SelectedRows(), (std::vector<int>{0, 3}));
}

TEST(FindRule, CasesOfTheDots) {
    struct Case {
        const char* cell;
        const char* pattern;
        bool wholeWord;
        bool matches;
    } cases[] = {
        {"abc", "b", false, true},
        {"abc", "B", false, false},  // case-sensitive
        {"", "a", false, false},
        {"   ", " ", false, false},  // a blank cell never matches
        {"ab cd", "cd", true, true},
        {"abcd", "cd", true, false},
        {"ab cd ef", "cd", true, true},
        {"xcd cd", "cd", true, true},  // a later occurrence is a word
        {"aXb", "a...b", false, true},  // one other character between the pieces
        {"ab", "a...b", false, false},  // not the two pieces joined
        {"aXYZb", "a...b", false, true},
        {"aXbY", "a...b", false, false},  // the last piece ends the cell
        {"XaYb", "a...b", false, false},  // the first piece starts the cell
        {"b", "...b", false, false},      // dots and a piece: not the piece alone
        {"Xb", "...b", false, true},
        {"a", "a...", false, true},  // a piece and dots: the piece alone
        {"aXYZ", "a...", false, true},
        {"Xa", "a...", false, false},
        {"aXbYc", "a...b...c", false, true},
        {"abc", "a...b...c", false, false},
        {"x...y", "...", false, true},  // exactly "..." is literal text
        {"xy", "...", false, false},
        {"ab", "a...b", true, false},  // whole word does not apply with dots
        {"Линия 5", "Л...5", false, true},
        {"Линия5", "Линия...5", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindMatches(c.cell, c.pattern, c.wholeWord), c.matches)
            << '"' << c.cell << "\" with \"" << c.pattern << '"' << (c.wholeWord ? " whole word" : "");
}

TEST(RecordsModel, FindDownAndUpWithoutWrapping) {
    RecordsModel model;
    model.Fill(Result(ResultForm::Database, {Row("Склад 1", "d", "t"), Row("Приёмная", "d", "t"),
                                             Row("Склад 2", "d", "t"), Row("", "d", "t")}));
    EXPECT_EQ(model.FindRow(kLineColumn, 0, "Склад", true, false), 2);
    EXPECT_EQ(model.FindRow(kLineColumn, 2, "Склад", true, false), -1);
    EXPECT_EQ(model.FindRow(kLineColumn, 2, "Склад", false, false), 0);
    EXPECT_EQ(model.FindRow(kLineColumn, 0, "Склад", false, false), -1);
    EXPECT_EQ(model.FindRow(kLineColumn, -1, "Склад", true, false), 0);
    EXPECT_EQ(model.FindRow(kLineColumn, 0, "С...2", true, false), 2);
    EXPECT_EQ(model.FindRow(kTimeColumn, 0, "x", true, false), -1);
}

TEST(RecordsModel, ACommittedChangedCommentBecomesItsRequest) {
    RecordsModel model;
    RecordRow cut = Row("B", "02.01.2024", "11:00:00", "двадцать символов!!!");
    cut.commentCut = true;
    model.Fill(Result(ResultForm::Database, {Row("A", "02.01.2024", "10:00:00", "старый"), cut}));
    QSignalSpy committed(&model, &RecordsModel::commentCommitted);
    const QModelIndex comment = model.index(0, kCommentColumn);
    EXPECT_TRUE(model.flags(comment) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, kLineColumn)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.setData(comment, QStringLiteral("старый")));
    EXPECT_EQ(committed.count(), 0);  // unchanged: nothing sent
    EXPECT_TRUE(model.setData(comment, QStringLiteral("перезвонить")));
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed[0][0].toInt(), 0);
    const QByteArray request = committed[0][1].toByteArray();
    EXPECT_EQ(request.toStdString(), CommentRequestBytes("A", "02.01.2024", "10:00:00", "перезвонить"));
    EXPECT_EQ(model.Row(0).cells[kCommentColumn], "перезвонить");

    // A comment that may have been cut on its way never replaces the stored one.
    const QModelIndex cutComment = model.index(1, kCommentColumn);
    EXPECT_FALSE(model.flags(cutComment) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(cutComment, QStringLiteral("короче")));
    EXPECT_EQ(committed.count(), 1);
    EXPECT_EQ(model.Row(1).cells[kCommentColumn], "двадцать символов!!!");
}

}  // namespace
}  // namespace qvconsole
