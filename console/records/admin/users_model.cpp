#include "console/records/admin/users_model.h"

#include <QColor>

namespace qvconsole::admin {

UsersModel::UsersModel(const AdminTexts& texts, QObject* parent) : QAbstractTableModel(parent), texts_(texts) {}

void UsersModel::SetUsers(std::vector<AdminUser> users) {
    beginResetModel();
    users_ = std::move(users);
    endResetModel();
}

int UsersModel::FindUser(const std::string& name) const {
    for (std::size_t i = 0; i < users_.size(); ++i)
        if (users_[i].name == name) return static_cast<int>(i);
    return -1;
}

void UsersModel::AppendUser(AdminUser user) {
    const int row = static_cast<int>(users_.size());
    beginInsertRows(QModelIndex(), row, row);
    users_.push_back(std::move(user));
    endInsertRows();
}

void UsersModel::ReplaceUser(int row, AdminUser user) {
    users_.at(static_cast<std::size_t>(row)) = std::move(user);
    emit dataChanged(index(row, 0), index(row, kUserColumnCount - 1));
}

void UsersModel::RemoveUser(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    users_.erase(users_.begin() + row);
    endRemoveRows();
}

void UsersModel::SetPassword(int row, std::string password) {
    users_.at(static_cast<std::size_t>(row)).password = std::move(password);
}

void UsersModel::Retranslate() {
    emit headerDataChanged(Qt::Horizontal, 0, kUserColumnCount - 1);
    if (!users_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kUserColumnCount - 1));
}

int UsersModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(users_.size());
}

int UsersModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kUserColumnCount; }

QString UsersModel::Cell(int row, int column) const {
    const AdminUser& u = User(row);
    auto yesNo = [&](bool on, int yes) { return texts_.Text(on ? yes : yes + 1); };
    switch (column) {
    case 0: return QString::fromStdString(u.name);
    case 3: return row == 0 ? QString() : QString::fromStdString(u.allowedNumbers);
    case 6: return QString::fromStdString(u.description);
    default: break;
    }
    // The administrator holds every right; its rights columns stay empty.
    if (row == 0) return QString();
    switch (column) {
    case 1: return yesNo(u.active, text::kActive);
    case 2: return yesNo(u.listening, 120);
    case 4: return yesNo(u.settings, 122);
    case 5: return yesNo(u.deletion, 124);
    default: return QString();
    }
}

QVariant UsersModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return Cell(index.row(), index.column());
    case Qt::BackgroundRole: return QColor(Qt::white);  // rows are never highlighted
    default: return {};
    }
}

QVariant UsersModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kUserColumnCount)
        return {};
    return texts_.Text(text::kFirstUserHeader + section);
}

}  // namespace qvconsole::admin
