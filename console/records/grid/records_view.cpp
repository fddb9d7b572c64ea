#include "console/records/grid/records_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "console/records/grid/form_font.h"

namespace qvconsole {

namespace {

const QColor kLineColour(222, 232, 232);

}  // namespace

void RecordsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect r = option.rect;
    painter->save();
    painter->fillRect(r, index.data(Qt::BackgroundRole).value<QColor>());
    painter->setPen(QPen(kLineColour, 2));
    painter->drawRect(r.adjusted(index.column() == 0 ? 1 : 0, 0, 0, 0));
    painter->setPen(Qt::black);
    painter->setFont(FormFont(false));
    painter->drawText(r.adjusted(4, 2, -2, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QWidget* RecordsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setAccessibleName(QStringLiteral("Комментарий"));
    return edit;
}

void RecordsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* model = qobject_cast<const RecordsModel*>(index.model()))
        const_cast<RecordsModel*>(model)->BeginCommentEdit(index.row());
    QStyledItemDelegate::setEditorData(editor, index);
}

RecordsHeader::RecordsHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSectionResizeMode(QHeaderView::Interactive);
    setStretchLastSection(false);
    setHighlightSections(false);
    setFixedHeight(kRecordsHeaderHeight);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void RecordsHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, Qt::white);
    painter->setPen(QPen(kLineColour, 2));
    painter->drawRect(rect.adjusted(logicalIndex == 0 ? 1 : 0, 1, 0, 0));
    const QVariantList marks =
        model() ? model()->headerData(logicalIndex, Qt::Horizontal, RecordsModel::SortMarksRole).toList()
                : QVariantList();
    QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    painter->setFont(FormFont(true));
    painter->setPen(Qt::black);
    // A sorted column's text gives way to its mark, which always stays
    // inside the column.
    const int room = rect.width() - 6 - (marks.isEmpty() ? 0 : 18);
    text = painter->fontMetrics().elidedText(text, Qt::ElideRight, std::max(room, 0));
    painter->drawText(rect.adjusted(4, 9, -2, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    const int width = painter->fontMetrics().horizontalAdvance(text);
    painter->setRenderHint(QPainter::Antialiasing, true);
    for (const QVariant& mark : marks) {
        const int l = rect.left() + width;
        const int t = rect.top();
        const bool ascending = mark.toInt() == 1;
        const QPoint points[3] = {{l + 3, t + (ascending ? 20 : 10)},
                                  {l + 15, t + (ascending ? 20 : 10)},
                                  {l + 9, t + (ascending ? 10 : 20)}};
        painter->setPen(QPen(Qt::white, 1));
        painter->setBrush(Qt::black);
        painter->drawPolygon(points, 3);
    }
    painter->restore();
}

void RecordsHeader::mousePressEvent(QMouseEvent* event) {
    pressedColumn_ = -2;
    if (event->button() == Qt::LeftButton) {
        const int x = event->position().toPoint().x();
        const int column = logicalIndexAt(x);
        // Near a section's right edge a press starts resizing, not a click.
        const int edge = column >= 0 ? sectionViewportPosition(column) + sectionSize(column) : -1000;
        const int start = column >= 0 ? sectionViewportPosition(column) : -1000;
        pressOnHandle_ = std::abs(x - edge) <= 4 || (column > 0 && std::abs(x - start) <= 4);
        pressedColumn_ = column;
    }
    QHeaderView::mousePressEvent(event);
}

void RecordsHeader::mouseReleaseEvent(QMouseEvent* event) {
    QHeaderView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || pressedColumn_ == -2 || pressOnHandle_) return;
    const int column = logicalIndexAt(event->position().toPoint().x());
    if (column != pressedColumn_) return;
    emit headerClicked(column, event->modifiers() & Qt::ControlModifier);
}

RecordsView::RecordsView(RecordsModel* model, QWidget* parent) : QTableView(parent), model_(model) {
    header_ = new RecordsHeader(this);
    setHorizontalHeader(header_);
    setModel(model_);
    setItemDelegate(new RecordsDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setFont(FormFont(false));
    setFocusPolicy(Qt::StrongFocus);
    // Arrows move between cells; Tab leaves the grid for the next control.
    setTabKeyNavigation(false);
    setAccessibleName(QStringLiteral("Записи"));
    header_->setAccessibleName(QStringLiteral("Столбцы записей"));
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRecordsRowHeight);
    SetRecordsLayout();

    connect(header_, &RecordsHeader::headerClicked, this, [this](int column, bool ctrl) {
        CommitOpenEditor();
        model_->HeaderClicked(column, ctrl);
        header_->viewport()->update();
        viewport()->update();
    });
    // Rows that move under the current cell are no selection by the operator.
    connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { selectionHandling_ = false; });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { selectionHandling_ = true; });
    connect(model_, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { selectionHandling_ = false; });
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { selectionHandling_ = true; });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] {
        selectionHandling_ = true;
        lastSelectedRow_ = lastSelectedColumn_ = -1;
    });
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { selectionHandling_ = false; });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { AfterFill(); });
}

void RecordsView::SetRecordsLayout() {
    for (int c = 0; c < kRecordColumnCount && c < model_->columnCount(); ++c)
        setColumnWidth(c, kRecordsColumnWidths[c]);
}

void RecordsView::AfterFill() {
    selectionHandling_ = false;
    lastSelectedRow_ = lastSelectedColumn_ = -1;
    if (model_->layout() == RecordsModel::Layout::Records) SetRecordsLayout();
    if (model_->HoldsRecords()) setCurrentIndex(model_->index(0, 0));
    scrollToTop();
    selectionHandling_ = true;
}

void RecordsView::MoveCurrent(const QModelIndex& index) {
    selectionHandling_ = false;
    setCurrentIndex(index);
    selectionHandling_ = true;
}

bool RecordsView::FindStep(const std::string& pattern, bool down, bool wholeWord) {
    if (!model_->HoldsRecords()) return false;
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    const int row = model_->FindRow(column, current.isValid() ? current.row() : (down ? -1 : model_->rowCount()),
                                    pattern, down, wholeWord);
    if (row < 0) return false;
    modifiers_ = Qt::NoModifier;
    setCurrentIndex(model_->index(row, column));
    scrollTo(currentIndex());
    return true;
}

void RecordsView::CommitOpenEditor() {
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* editor = QApplication::focusWidget();
    if (!editor || !viewport()->isAncestorOf(editor)) return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void RecordsView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (!selectionHandling_ || !current.isValid() || !model_->HoldsRecords()) return;
    model_->SelectCell(current.row(), current.column(), modifiers_ & Qt::ControlModifier);
    lastSelectedRow_ = current.row();
    lastSelectedColumn_ = current.column();
}

void RecordsView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    selectionHandling_ = false;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void RecordsView::mousePressEvent(QMouseEvent* event) {
    modifiers_ = event->modifiers();
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        CommitOpenEditor();
        if ((modifiers_ & Qt::ShiftModifier) && at.isValid() && model_->HoldsRecords() &&
            !model_->SelectedRows().empty()) {
            model_->ExtendSelection(at.row());
            MoveCurrent(at);
            return;
        }
        QTableView::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (!at.isValid() || !model_->HoldsRecords()) return;
        if (at.row() == lastSelectedRow_ && at.column() == lastSelectedColumn_) {
            if (!model_->IsSelected(at.row())) model_->SelectCell(at.row(), at.column(), false);
        } else if (model_->IsSelected(at.row())) {
            // The multi-row selection stays for the popup.
            MoveCurrent(at);
        } else {
            MoveCurrent(at);
            model_->SelectCell(at.row(), at.column(), false);
            lastSelectedRow_ = at.row();
            lastSelectedColumn_ = at.column();
        }
        return;
    }
    QTableView::mousePressEvent(event);
}

void RecordsView::keyPressEvent(QKeyEvent* event) {
    modifiers_ = event->modifiers();
    if (event->key() == Qt::Key_Menu) {
        const QRect cell = visualRect(currentIndex());
        const QPoint local = cell.isValid() ? cell.center() : viewport()->rect().center();
        emit popupRequested(viewport()->mapToGlobal(local));
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        model_->SelectAll();
        event->accept();
        return;
    }
    if (!model_->HoldsRecords()) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void RecordsView::wheelEvent(QWheelEvent* event) {
    // One notch (120 eighths of a degree) scrolls 10 rows; the scroll bar's
    // range keeps the last row at the bottom and row 1 at the top.
    wheelRemainder_ += event->angleDelta().y();
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    if (notches != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() - notches * kWheelRows);
    event->accept();
}

void RecordsView::contextMenuEvent(QContextMenuEvent* event) {
    emit popupRequested(event->globalPos());
    event->accept();
}

}  // namespace qvconsole
