#include "console/records/grid/records_model.h"

#include <QColor>
#include <QVariantList>

#include <algorithm>
#include <numeric>

#include "common/language_table.h"
#include "common/text.h"

namespace qvconsole {

namespace {

constexpr int kReportColumnCount = 7;
constexpr int kDuplicateRowsLooked = 6;

const QColor kSelectedColour(170, 170, 235);
const QColor kPlayedColour(192, 220, 192);

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool Blank(std::string_view s) { return std::all_of(s.begin(), s.end(), IsBlank); }

// Whether `piece` occurs in `cell` at `at` with a blank or the edge on both sides.
bool WordAt(std::string_view cell, std::size_t at, std::size_t length) {
    const bool before = at == 0 || cell[at - 1] == ' ';
    const bool after = at + length >= cell.size() || cell[at + length] == ' ';
    return before && after;
}

// The date "dd.mm.yyyy" as yyyymmdd (and whatever follows it), so that a
// date column orders by year, month and day. Short enough to stay in the
// string's own buffer: no allocation per comparison.
std::string DateKey(std::string_view date) {
    if (date.size() < 10) return std::string(date);
    std::string key;
    key.reserve(date.size() - 2);
    key.append(date.substr(6, 4)).append(date.substr(3, 2)).append(date.substr(0, 2)).append(date.substr(10));
    return key;
}

// Characters of a UTF-8 text (its length in Windows-1251).
std::size_t CharCount(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The texts came off the wire in Windows-1251 and are ordered by those
// character codes (Ё and ё sit before А, not after я as in Unicode): each
// code point's Windows-1251 byte, code points the code page lacks after all
// of them.
class Cp1251Order {
public:
    Cp1251Order() {
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::string utf8 = qv::Cp1251ToUtf8(std::string(1, static_cast<char>(b)));
            std::size_t at = 0;
            const char32_t cp = Next(utf8, at);
            if (cp < kSpan && utf8 != "?") rank_[cp] = static_cast<std::uint16_t>(b);
        }
    }
    int Compare(std::string_view a, std::string_view b) const {
        std::size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
            if (x < 0x80 && y < 0x80) {
                if (x != y) return x < y ? -1 : 1;
                ++i, ++j;
                continue;
            }
            const std::uint32_t rx = Rank(Next(a, i)), ry = Rank(Next(b, j));
            if (rx != ry) return rx < ry ? -1 : 1;
        }
        return (i < a.size()) - (j < b.size());
    }

private:
    static constexpr char32_t kSpan = 0x2200;  // the code page's characters all lie below
    std::uint32_t Rank(char32_t cp) const {
        if (cp < 0x80) return cp;
        if (cp < kSpan && rank_[cp]) return rank_[cp];
        return 0x100 + cp;
    }
    // The code point at `at` (a byte of bad UTF-8 counts as itself), moving `at` past it.
    static char32_t Next(std::string_view s, std::size_t& at) {
        const auto c = static_cast<unsigned char>(s[at]);
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        bool whole = extra > 0 && at + static_cast<std::size_t>(extra) < s.size();
        for (int k = 1; whole && k <= extra; ++k) whole = (static_cast<unsigned char>(s[at + k]) & 0xC0) == 0x80;
        if (!whole) {
            ++at;
            return c;
        }
        char32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[at + k]) & 0x3F);
        at += static_cast<std::size_t>(extra) + 1;
        return cp;
    }
    std::array<std::uint16_t, kSpan> rank_{};
};

int CompareCodes(std::string_view a, std::string_view b) {
    static const Cp1251Order order;
    return order.Compare(a, b);
}

}  // namespace

bool FindMatches(std::string_view cell, std::string_view pattern, bool wholeWord) {
    if (Blank(cell)) return false;
    constexpr std::string_view kDots = "...";
    if (pattern == kDots || pattern.find(kDots) == std::string_view::npos) {
        for (std::size_t at = cell.find(pattern); at != std::string_view::npos; at = cell.find(pattern, at + 1))
            if (!wholeWord || WordAt(cell, at, pattern.size())) return true;
        return false;
    }
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t dots = pattern.find(kDots, from);
        pieces.push_back(pattern.substr(from, dots == std::string_view::npos ? std::string_view::npos : dots - from));
        if (dots == std::string_view::npos) break;
        from = dots + kDots.size();
    }
    // The first piece starts the cell (an empty one: a leading "...").
    if (!cell.starts_with(pieces.front())) return false;
    std::size_t end = pieces.front().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t at = end + 1 > cell.size() ? std::string_view::npos : cell.find(pieces[i], end + 1);
        if (at == std::string_view::npos) return false;
        end = at + pieces[i].size();
    }
    const std::string_view last = pieces.back();
    if (last.empty()) return true;  // a trailing "...": the cell may end anywhere
    return cell.size() >= last.size() && cell.size() - last.size() >= end + 1 && cell.ends_with(last);
}

RecordsModel::RecordsModel(QObject* parent) : QAbstractTableModel(parent) {
    std::array<std::string, kRecordColumnCount> texts;
    for (int c = 0; c < kRecordColumnCount; ++c) texts[c] = std::string(qv::kBuiltInTexts[85 + c]);
    SetHeaderTexts(texts);
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return layout_ == Layout::Records ? kRecordColumnCount : kReportColumnCount;
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !ValidRow(index.row())) return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return QString::fromStdString(rows_[static_cast<std::size_t>(row)].cells[index.column()]);
    case Qt::BackgroundRole:
        if (IsSelected(row)) return kSelectedColour;
        if (IsPlayed(row)) return kPlayedColour;
        return QColor(Qt::white);
    case Qt::ForegroundRole: return QColor(Qt::black);
    case SelectedRole: return IsSelected(row);
    case PlayedRole: return IsPlayed(row);
    default: return {};
    }
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(headers_[static_cast<std::size_t>(section)]);
    if (role == SortMarksRole) {
        QVariantList marks;
        for (const SortLevel& level : levels_)
            if (level.column == section) marks.push_back(level.ascending ? 1 : 0);
        return marks;
    }
    return {};
}

Qt::ItemFlags RecordsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (layout_ == Layout::Records && index.column() == kCommentColumn && ValidRow(index.row()) &&
        !Row(index.row()).commentCut)
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    RecordRow& row = rows_[static_cast<std::size_t>(index.row())];
    const std::string comment = value.toString().toStdString();
    if (index.row() == editedRow_) editedRow_ = -1;
    if (comment == row.cells[kCommentColumn]) return true;
    row.cells[kCommentColumn] = comment;
    emit dataChanged(index, index);
    const std::string request =
        CommentRequestBytes(row.cells[kLineColumn], row.cells[kDateColumn], row.cells[kTimeColumn], comment);
    emit commentCommitted(index.row(), QByteArray(request.data(), static_cast<qsizetype>(request.size())));
    return true;
}

void RecordsModel::SetHeaderTexts(const std::array<std::string, kRecordColumnCount>& texts) {
    if (layout_ != Layout::Records) return;
    headers_.assign(texts.begin(), texts.end());
    emit headerDataChanged(Qt::Horizontal, 0, kRecordColumnCount - 1);
}

void RecordsModel::ResetForQuery() {
    const bool relayout = layout_ != Layout::Records;
    if (relayout) beginResetModel();
    selected_.clear();
    std::fill(selectedMask_.begin(), selectedMask_.end(), 0);
    levels_.clear();
    commentColumnEditable_ = false;
    if (relayout) {
        layout_ = Layout::Records;
        headers_.resize(kRecordColumnCount);
        for (int c = 0; c < kRecordColumnCount; ++c) headers_[c] = std::string(qv::kBuiltInTexts[85 + c]);
        endResetModel();
    } else if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole, SelectedRole});
    }
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void RecordsModel::Fill(RecordsResult&& result) {
    beginResetModel();
    layout_ = Layout::Records;
    headers_.resize(kRecordColumnCount);
    form_ = result.form;
    rows_ = std::move(result.rows);
    selected_.clear();
    selectedMask_.assign(rows_.size(), 0);
    editedRow_ = -1;
    endResetModel();
}

void RecordsModel::FillReport(std::vector<RecordRow> rows, const std::vector<std::string>& headers) {
    beginResetModel();
    layout_ = Layout::Report;
    headers_ = headers;
    headers_.resize(kReportColumnCount);
    rows_ = std::move(rows);
    selected_.clear();
    selectedMask_.assign(rows_.size(), 0);
    levels_.clear();
    editedRow_ = -1;
    commentColumnEditable_ = false;
    endResetModel();
}

bool RecordsModel::IsSelected(int row) const {
    return ValidRow(row) && static_cast<std::size_t>(row) < selectedMask_.size() &&
           selectedMask_[static_cast<std::size_t>(row)];
}

void RecordsModel::RepaintRows(const std::vector<int>& rows) {
    // Many rows (a selection of all) are one change of the whole grid.
    if (rows.size() > 64) {
        if (HoldsRecords())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole, SelectedRole});
        return;
    }
    for (int r : rows)
        if (ValidRow(r)) emit dataChanged(index(r, 0), index(r, columnCount() - 1), {Qt::BackgroundRole, SelectedRole});
}

void RecordsModel::SelectCell(int row, int column, bool ctrl) {
    if (!HoldsRecords() || !ValidRow(row)) return;
    commentColumnEditable_ = layout_ == Layout::Records && column == kCommentColumn;
    if (!ctrl) {
        std::vector<int> repaint = selected_;
        for (int r : selected_) selectedMask_[static_cast<std::size_t>(r)] = 0;
        selected_.assign(1, row);
        selectedMask_[static_cast<std::size_t>(row)] = 1;
        repaint.push_back(row);
        RepaintRows(repaint);
        return;
    }
    if (IsSelected(row)) {
        selected_.erase(std::find(selected_.begin(), selected_.end(), row));
        selectedMask_[static_cast<std::size_t>(row)] = 0;
    } else {
        selected_.push_back(row);
        selectedMask_[static_cast<std::size_t>(row)] = 1;
    }
    RepaintRows({row});
}

void RecordsModel::ExtendSelection(int row) {
    if (!HoldsRecords() || !ValidRow(row) || selected_.empty()) return;
    const int last = selected_.back();
    const int step = row >= last ? 1 : -1;
    for (int r = last;; r += step) {
        if (!selectedMask_[static_cast<std::size_t>(r)]) {
            selected_.push_back(r);
            selectedMask_[static_cast<std::size_t>(r)] = 1;
        }
        if (r == row) break;
    }
    emit dataChanged(index(std::min(last, row), 0), index(std::max(last, row), columnCount() - 1),
                     {Qt::BackgroundRole, SelectedRole});
}

void RecordsModel::SelectAll() {
    if (!HoldsRecords()) return;
    selected_.resize(rows_.size());
    std::iota(selected_.begin(), selected_.end(), 0);
    selectedMask_.assign(rows_.size(), 1);
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole, SelectedRole});
}

void RecordsModel::ClearSelection() {
    for (int r : selected_) selectedMask_[static_cast<std::size_t>(r)] = 0;
    selected_.clear();
}

void RecordsModel::AddPlayed(const std::string& line, const std::string& date, const std::string& time) {
    played_.insert({line, date, time});
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const auto& c = rows_[r].cells;
        if (c[kLineColumn] == line && c[kDateColumn] == date && c[kTimeColumn] == time)
            RepaintRows({static_cast<int>(r)});
    }
}

bool RecordsModel::IsPlayed(int row) const {
    if (played_.empty() || !ValidRow(row)) return false;
    const auto& c = Row(row).cells;
    return played_.contains({c[kLineColumn], c[kDateColumn], c[kTimeColumn]});
}

void RecordsModel::HeaderClicked(int column, bool ctrl) {
    if (!HoldsRecords()) return;
    if (column < 0 || column >= columnCount()) column = 0;
    bool hit = false;
    std::vector<SortLevel> kept;
    for (SortLevel level : levels_) {
        if (level.column == column) {
            level.ascending = !level.ascending;
            hit = true;
            kept.push_back(level);
        } else if (ctrl) {
            kept.push_back(level);
        }
    }
    if (!hit) kept.push_back({column, true});
    levels_ = std::move(kept);
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    SortRows();
}

int RecordsModel::CompareRows(const RecordRow& a, const RecordRow& b) const {
    for (const SortLevel& level : levels_) {
        const std::string& x = a.cells[static_cast<std::size_t>(level.column)];
        const std::string& y = b.cells[static_cast<std::size_t>(level.column)];
        int c;
        if (layout_ == Layout::Report) {
            // Numbers as texts: a shorter text is the smaller number.
            const std::size_t nx = CharCount(x), ny = CharCount(y);
            c = nx != ny ? (nx < ny ? -1 : 1) : CompareCodes(x, y);
        } else if (level.column == kDateColumn) {
            c = CompareCodes(DateKey(x), DateKey(y));
        } else {
            c = CompareCodes(x, y);
        }
        if (c != 0) return level.ascending ? c : -c;
    }
    return 0;
}

void RecordsModel::SortRows() {
    if (rows_.size() < 2 || levels_.empty()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Sorting row numbers and moving each row once is far cheaper than
    // moving rows of eight texts at every step of the sort.
    std::vector<std::uint32_t> order(rows_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return CompareRows(rows_[a], rows_[b]) < 0; });
    std::vector<RecordRow> sorted;
    sorted.reserve(rows_.size());
    for (std::uint32_t i : order) sorted.push_back(std::move(rows_[i]));
    rows_ = std::move(sorted);
    // SelectedRows and the view's current cell keep their grid positions.
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int RecordsModel::FindRow(int column, int fromRow, std::string_view pattern, bool down, bool wholeWord) const {
    if (column < 0 || column >= columnCount()) return -1;
    const int n = rowCount();
    for (int r = down ? std::max(fromRow + 1, 0) : std::min(fromRow - 1, n - 1); down ? r < n : r >= 0;
         r += down ? 1 : -1)
        if (FindMatches(rows_[static_cast<std::size_t>(r)].cells[column], pattern, wholeWord)) return r;
    return -1;
}

int RecordsModel::InsertionRow(const RecordRow& row) const {
    if (!levels_.empty()) {
        auto at = std::lower_bound(rows_.begin(), rows_.end(), row,
                                   [this](const RecordRow& a, const RecordRow& b) { return CompareRows(a, b) < 0; });
        return static_cast<int>(at - rows_.begin());
    }
    // Unsorted: the order the result came in, the record in front of rows of
    // its own date and time; a row whose date or time cannot be read counts
    // as older than every other.
    const std::int64_t key = StampOf(row.cells[kDateColumn], row.cells[kTimeColumn]).value_or(-1);
    const bool newestFirst = form_ == ResultForm::FolderScan;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const std::int64_t there =
            StampOf(rows_[r].cells[kDateColumn], rows_[r].cells[kTimeColumn]).value_or(-1);
        if (newestFirst ? there <= key : there >= key) return static_cast<int>(r);
    }
    return static_cast<int>(rows_.size());
}

void RecordsModel::InsertRecordRow(int at, RecordRow row) {
    at = std::clamp(at, 0, rowCount());
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, std::move(row));
    selectedMask_.insert(selectedMask_.begin() + at, 0);
    for (int& r : selected_)
        if (r >= at) ++r;
    if (editedRow_ >= at) ++editedRow_;
    endInsertRows();
}

void RecordsModel::RemoveRecordRows(std::vector<int> rows) {
    std::erase_if(rows, [this](int r) { return !ValidRow(r); });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) return;
    // Each run of neighbouring rows goes in one step, the highest run first
    // so that the rows still to go keep their numbers.
    std::size_t end = rows.size();
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
        const int first = rows[begin], last = rows[end - 1], count = last - first + 1;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        selectedMask_.erase(selectedMask_.begin() + first, selectedMask_.begin() + last + 1);
        std::erase_if(selected_, [&](int r) { return r >= first && r <= last; });
        for (int& r : selected_)
            if (r > last) r -= count;
        if (editedRow_ >= first && editedRow_ <= last) editedRow_ = -1;
        else if (editedRow_ > last) editedRow_ -= count;
        endRemoveRows();
        end = begin;
    }
}

void RecordsModel::SetKeep(int row, bool keep) {
    if (ValidRow(row)) rows_[static_cast<std::size_t>(row)].keep = keep;
}

RecordsModel::AddResult RecordsModel::AddNewRecordRow(const NewRecord& record, const OpenQuery& query,
                                                      const RecordsQueryState& state) {
    if (!state.TakesNewRecords() || layout_ != Layout::Records) return {};
    RecordRow row = record.Row();
    const std::size_t looked = std::min<std::size_t>(rows_.size(), kDuplicateRowsLooked);
    for (std::size_t r = 0; r < looked; ++r)
        if (std::equal(row.cells.begin(), row.cells.begin() + kCommentColumn, rows_[r].cells.begin()))
            return {AddOutcome::Duplicate, static_cast<int>(r)};
    if (!OpenQueryAdmits(query, record)) return {AddOutcome::Outside, -1};
    const int at = InsertionRow(row);
    InsertRecordRow(at, std::move(row));
    return {AddOutcome::Added, at};
}

void RecordsModel::BeginCommentEdit(int row) {
    if (ValidRow(row)) editedRow_ = row;
}

}  // namespace qvconsole
