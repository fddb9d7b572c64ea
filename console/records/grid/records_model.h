// RecordsModel: the records grid's data behind a QTableView. One plain
// RecordRow per grid row (eight cells, keep flag, TransCall text) and the
// grid state that goes with the rows: SelectedRows in the order they were
// added, the sort levels, the records played since start, the row whose
// comment is being edited.
//
// How: a query result is swapped in with one model reset (Fill); every
// change after that (a pushed record, a sort, a comment, a removal or a keep
// flag) is made on the main thread in place, so no lock guards the rows and no handler waits for another. A
// sort is one std::stable_sort over a comparator of all levels: rows equal
// in every level keep their order. A pushed record is placed by the grid's
// own order when it is not sorted (ascending date and time after a database
// result, descending after a folder scan; in front of rows with the same
// date and time, appended when it belongs after every row) and by the
// comparator's lower bound when it is (in front of equal rows). Selection
// and the edited row follow an insertion; a sort keeps the selected grid
// positions, as the operator saw them.
//
// The comment cell (column 7) is editable unless the comment arrived filling
// its 20-byte database field: the stored comment may be longer, and a cut
// copy must never replace it. A changed comment is handed on as the bytes of
// its SetRecordComment request (commentCommitted).
//
// Limits: rows are held in memory, one struct each; kMaxResultRows bounds a
// result. The model has no rows before the first fill and none for an empty
// result (the grid then holds no records).
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/records/grid/call_info_push.h"
#include "console/records/grid/open_query.h"
#include "console/records/grid/result_rows.h"

namespace qvconsole {

// The find rule of the records grid, case-sensitive; an empty or blank cell
// never matches. Without "..." the pattern occurs anywhere in the cell (with
// `wholeWord`, with a blank or the cell's edge on both sides). Each "..."
// stands for characters between the pieces around it: at least one between
// two pieces and before a first piece (a pattern that begins with "..."); a
// pattern that does not begin with "..." starts the cell, one that does not
// end with "..." ends it, and a trailing "..." may stand for nothing. A
// pattern that is exactly "..." is literal text.
bool FindMatches(std::string_view cell, std::string_view pattern, bool wholeWord);

class RecordsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Layout { Records, Report };
    struct SortLevel {
        int column = 0;
        bool ascending = true;
        friend bool operator==(const SortLevel&, const SortLevel&) = default;
    };
    enum Role {
        SelectedRole = Qt::UserRole + 1,  // bool: the row is in SelectedRows
        PlayedRole,                       // bool: the record was played
        SortMarksRole,                    // header: QVariantList of 1 (ascending) / 0 per level on the column
    };
    enum class AddOutcome { NotTaken, Duplicate, Outside, Added };
    struct AddResult {
        AddOutcome outcome = AddOutcome::NotTaken;
        int row = -1;
    };

    explicit RecordsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Header texts of the records layout (the language's texts 85 to 92).
    void SetHeaderTexts(const std::array<std::string, kRecordColumnCount>& texts);

    // A new query: selection and sort levels cleared, the records layout.
    void ResetForQuery();
    // The rows of a result, in one reset. SelectedRows stays as the new
    // query left it (empty); the sort levels are those of the query (none).
    void Fill(RecordsResult&& result);
    // A traffic report: seven columns with `headers`, compared as numbers.
    void FillReport(std::vector<RecordRow> rows, const std::vector<std::string>& headers);

    Layout layout() const { return layout_; }
    ResultForm form() const { return form_; }
    bool HoldsRecords() const { return !rows_.empty(); }
    const std::vector<RecordRow>& Rows() const { return rows_; }
    const RecordRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    // Selection (rows from 0).
    // A selection event on (row, column): without Ctrl the row becomes the
    // only selected row, with Ctrl it is added or removed. Selecting column
    // 7 marks the comment column editable.
    void SelectCell(int row, int column, bool ctrl);
    // Shift: every row between the last selected row and `row`, both
    // included, that is not selected yet is appended.
    void ExtendSelection(int row);
    void SelectAll();
    void ClearSelection();
    const std::vector<int>& SelectedRows() const { return selected_; }
    bool IsSelected(int row) const;
    bool commentColumnEditable() const { return commentColumnEditable_; }

    // Records played since start: painted green.
    void AddPlayed(const std::string& line, const std::string& date, const std::string& time);
    bool IsPlayed(int row) const;

    // Sorting. A header click on `column` (-1: right of the last column,
    // taken as column 0): a level on that column changes its direction, the
    // other levels are removed unless Ctrl is held, a new column is appended
    // ascending; then the rows are sorted.
    void HeaderClicked(int column, bool ctrl);
    const std::vector<SortLevel>& SortLevels() const { return levels_; }
    void SortRows();
    // <0, 0, >0: how row a orders against row b over all levels.
    int CompareRows(const RecordRow& a, const RecordRow& b) const;

    // Find: the first row after `fromRow` (before it when searching up)
    // whose cell in `column` matches; -1 when none. Does not wrap.
    int FindRow(int column, int fromRow, std::string_view pattern, bool down, bool wholeWord) const;

    // A pushed record (AddNewRecordRow): added only when `state` takes new
    // records, it is not a copy of one of the first six rows and the open
    // query admits it.
    AddResult AddNewRecordRow(const NewRecord& record, const OpenQuery& query, const RecordsQueryState& state);
    // Where a row goes (0 to rowCount()).
    int InsertionRow(const RecordRow& row) const;
    // Inserts `row` at `at` (InsertRecordRow): the rows below move down,
    // SelectedRows and the edited row follow their records.
    void InsertRecordRow(int at, RecordRow row);

    // Removes `rows` (any order, repeats allowed) in place: the rest keep
    // their order, sort levels, played marks and selection order; a removed
    // row leaves SelectedRows and ends an edit of its comment.
    void RemoveRecordRows(std::vector<int> rows);
    // The keep flag of `row` (not shown in the grid; the popup reads it).
    void SetKeep(int row, bool keep);

    // The comment editor opened on `row`.
    void BeginCommentEdit(int row);
    int editedRow() const { return editedRow_; }

signals:
    // A changed comment was committed: its SetRecordComment request.
    void commentCommitted(int row, const QByteArray& request);

private:
    bool ValidRow(int row) const { return row >= 0 && static_cast<std::size_t>(row) < rows_.size(); }
    void RepaintRows(const std::vector<int>& rows);

    Layout layout_ = Layout::Records;
    ResultForm form_ = ResultForm::Database;
    std::vector<RecordRow> rows_;
    std::vector<std::string> headers_;
    std::vector<int> selected_;
    std::vector<char> selectedMask_;  // one per row, for IsSelected
    std::vector<SortLevel> levels_;
    std::set<std::array<std::string, 3>> played_;
    bool commentColumnEditable_ = false;
    int editedRow_ = -1;
};

}  // namespace qvconsole
