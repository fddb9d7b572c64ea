// The line table as a Qt model over the main window's LineTable: columns
// ON-LINE (the listening switch text), line name, port, EXT and the number
// column, headers from the language in use. Enabled lines are black, the
// others grey; busy rows have the background red 170, green 235, blue 170
// (column 0 excepted). With no recorder the table shows four blank rows.
//
// Only the line name (column 1) is editable, and only while `mayEditName`
// says so; an edited name goes to `commitName`, which stores it or refuses
// it (the cell then keeps its text).
#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include "console/records/line_table.h"
#include "console/records/text_registry.h"

namespace qvconsole {

inline constexpr int kLineTableColumns = 5;

class LineTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    LineTableModel(const LineTable& lines, const TextRegistry& texts, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    std::function<bool()> mayEditName;
    std::function<bool(int row, const QString& name)> commitName;

    void Reload();
    // Rows [first, first + count) leave the table: `erase` takes them out of
    // the line table between the model's begin and end of the removal.
    void RemoveRows(int first, int count, const std::function<void()>& erase);
    void RowsChanged(const std::vector<int>& rows);
    void Retext();
    void SetNoDevices(bool none);

private:
    const LineTable& lines_;
    const TextRegistry& texts_;
    bool noDevices_ = false;
};

// Paints the cells (text 4 pixels in, busy rows green but column 0) and
// gives the name cell an editor of at most 16 characters; `typed` hears of
// every key the editor takes. The editor takes the stored name once, when it
// opens: the row's later changes (device states, busy and free pushes) leave
// what the operator types alone.
class LineTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

    std::function<void()> typed;
};

}  // namespace qvconsole
