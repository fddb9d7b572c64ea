#include "console/devices/line_table_model.h"

#include <QBrush>
#include <QColor>
#include <QLineEdit>
#include <QPainter>

#include "console/devices/line_requests.h"

namespace qvconsole {

namespace {

constexpr int kBlankRows = 4;
// Header texts per column: ON-LINE, ИМЯ ЛИНИИ, ПОРТ, EXT, НАБР./ВХ. НОМЕР.
constexpr std::size_t kHeaderTexts[kLineTableColumns] = {10, 11, 12, 14, 15};
constexpr std::size_t kListeningOn = 17, kListeningOff = 18;

}  // namespace

LineTableModel::LineTableModel(const LineTable& lines, const TextRegistry& texts, QObject* parent)
    : QAbstractTableModel(parent), lines_(lines), texts_(texts) {}

int LineTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return noDevices_ ? kBlankRows : lines_.size();
}

int LineTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kLineTableColumns; }

QVariant LineTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || noDevices_ || index.row() >= lines_.size()) return {};
    const int r = index.row();
    const LineRow& row = lines_.row(r);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case 0: return texts_.Text(r == lines_.listeningRow() ? kListeningOn : kListeningOff);
        case 1: return QString::fromStdString(row.name);
        case 2: return QString::fromStdString(row.port);
        case 3: return QString::fromStdString(row.ext);
        case 4: return QString::fromStdString(row.number);
        }
        return {};
    case Qt::ForegroundRole:
        return QBrush(row.enabled ? QColor(Qt::black) : QColor(Qt::gray));
    case Qt::BackgroundRole:
        if (index.column() > 0 && lines_.busy(r)) return QBrush(QColor(170, 235, 170));
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == 2 ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

QVariant LineTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kLineTableColumns) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return texts_.Text(kHeaderTexts[section]);
    return {};
}

Qt::ItemFlags LineTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 1 && !noDevices_ && lines_.linesPresent() && mayEditName && mayEditName())
        f |= Qt::ItemIsEditable;
    return f;
}

bool LineTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != 1 || noDevices_ || index.row() >= lines_.size())
        return false;
    const bool stored = commitName && commitName(index.row(), value.toString());
    emit dataChanged(index, index);
    return stored;
}

void LineTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant background = index.data(Qt::BackgroundRole);
    const QColor fill = background.canConvert<QBrush>() && background.value<QBrush>().style() != Qt::NoBrush
                            ? background.value<QBrush>().color()
                            : QColor(Qt::white);
    QRect cell = option.rect;
    if (index.column() == 0) cell.setLeft(cell.left() + 2);
    painter->save();
    painter->fillRect(cell, fill);
    if (option.state & QStyle::State_HasFocus) painter->setPen(QPen(QColor(127, 157, 185), 1, Qt::DotLine));
    else painter->setPen(Qt::NoPen);
    painter->drawRect(cell.adjusted(0, 0, -1, -1));
    const QVariant foreground = index.data(Qt::ForegroundRole);
    painter->setPen(foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color() : QColor(Qt::black));
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(4, 2, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QWidget* LineTableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* editor = new QLineEdit(parent);
    editor->setObjectName("ConfEditor");
    editor->setMaxLength(static_cast<int>(kLineNameLength));
    editor->setFrame(false);
    editor->setAccessibleName(index.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString());
    connect(editor, &QLineEdit::textEdited, this, [this] {
        if (typed) typed();
    });
    return editor;
}

namespace {
constexpr const char* kEditorFilledProperty = "qvNameFilled";
}  // namespace

void LineTableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The view calls this again for every change of the row while the editor
    // is open; only the first call, as the editor opens, gives it the name.
    if (editor->property(kEditorFilledProperty).toBool()) return;
    editor->setProperty(kEditorFilledProperty, true);
    QStyledItemDelegate::setEditorData(editor, index);
}

void LineTableModel::Reload() {
    beginResetModel();
    endResetModel();
}

void LineTableModel::RemoveRows(int first, int count, const std::function<void()>& erase) {
    if (noDevices_ || count <= 0 || first < 0 || first + count > lines_.size()) {
        erase();
        Reload();
        return;
    }
    beginRemoveRows({}, first, first + count - 1);
    erase();
    endRemoveRows();
}

void LineTableModel::RowsChanged(const std::vector<int>& rows) {
    if (noDevices_) return;
    for (int r : rows)
        if (r >= 0 && r < lines_.size()) emit dataChanged(index(r, 0), index(r, kLineTableColumns - 1));
}

void LineTableModel::Retext() {
    emit headerDataChanged(Qt::Horizontal, 0, kLineTableColumns - 1);
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

void LineTableModel::SetNoDevices(bool none) {
    beginResetModel();
    noDevices_ = none;
    endResetModel();
}

}  // namespace qvconsole
