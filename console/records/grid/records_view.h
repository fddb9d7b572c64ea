// RecordsView: the records grid `Rec` as a QTableView over a RecordsModel,
// with RecordsDelegate painting the cells and RecordsHeader the header and
// its sort marks. The main window embeds it.
//
// Layout and painting: fixed row height 19 and header height 31, column
// widths of the records layout set when a query starts, nothing sized to
// its contents, so 100,000 rows load, sort and scroll without a stall. A
// cell is white, green (RGB 192, 220, 192) for a played record or blue (RGB
// 170, 170, 235) for a selected one, framed by a 2-pixel line of RGB 222,
// 232, 232, its text black at 8 points; a header cell shows its text and one
// triangle per sort level on its column (up ascending, down descending).
//
// Input: a left press commits an open comment editor first; a selection
// event (click or key) selects as RecordsModel::SelectCell says, Ctrl
// toggling, Shift extending, Ctrl+A selecting all; header clicks and
// Ctrl+clicks build the sort levels; the wheel scrolls 10 rows a notch; the
// right button keeps a multi-row selection for the popup, which opens from
// the right button and from the context-menu key (popupRequested). The view
// selects nothing itself: SelectedRows lives in the model.
#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

#include "console/records/grid/records_model.h"

namespace qvconsole {

inline constexpr int kRecordsRowHeight = 19;
inline constexpr int kRecordsHeaderHeight = 31;
inline constexpr int kWheelRows = 10;

// Column widths of the records layout.
inline constexpr int kRecordsColumnWidths[kRecordColumnCount] = {107, 65, 55, 96, 70, 115, 95, 94};

class RecordsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};

class RecordsHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit RecordsHeader(QWidget* parent = nullptr);

signals:
    // A left click on the header: the column under the mouse (-1 right of
    // the last one) and whether Ctrl was held.
    void headerClicked(int column, bool ctrl);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int pressedColumn_ = -2;
    bool pressOnHandle_ = false;
};

class RecordsView : public QTableView {
    Q_OBJECT
public:
    explicit RecordsView(RecordsModel* model, QWidget* parent = nullptr);

    RecordsModel* records() const { return model_; }
    RecordsHeader* header() const { return header_; }
    // The column widths of the records layout (a new query).
    void SetRecordsLayout();
    // One find step in the current column (RecordsModel::FindRow with the
    // current row): the row found becomes the current row and so the
    // selected one. False when nothing matched (the grid stays as it was).
    bool FindStep(const std::string& pattern, bool down, bool wholeWord);
    // Whether a comment editor is open.
    bool editing() const { return state() == QAbstractItemView::EditingState; }
    // Commits and closes an open comment editor.
    void CommitOpenEditor();

signals:
    // The popup menu should open at `globalPos`.
    void popupRequested(const QPoint& globalPos);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // Rows leaving under the current cell move it, which is no selection by
    // the operator either.
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Moves the current cell without touching the selection.
    void MoveCurrent(const QModelIndex& index);
    void AfterFill();

    RecordsModel* model_;
    RecordsHeader* header_;
    bool selectionHandling_ = true;
    Qt::KeyboardModifiers modifiers_;
    int lastSelectedRow_ = -1, lastSelectedColumn_ = -1;
    int wheelRemainder_ = 0;
};

}  // namespace qvconsole
