// UsersModel: the users grid `User` over the console's user list. Each row
// is one user in login order; row 0 (the grid's row 1 under its header) is
// the administrator, whose status and rights columns stay empty. The seven
// columns: name, status (118/119), online listening (120/121), allowed
// internal numbers, settings change (122/123), record deletion (124/125),
// description; headers are texts 58 to 64. Retranslate() takes the texts of
// the language now in use.
//
// Passwords: the dump carries none, so a user's password is known only when
// this console typed it (its own at login) or set it in this run; it is never
// shown, logged or sent anywhere but in its request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "console/records/admin/admin_interfaces.h"

namespace qvconsole::admin {

inline constexpr int kUserColumnCount = 7;
inline constexpr int kUserColumnWidths[kUserColumnCount] = {85, 82, 48, 123, 125, 115, 115};

struct AdminUser {
    std::string name;
    std::optional<std::string> password;  // trimmed; nullopt when not known here
    bool active = false;
    bool listening = false;
    bool settings = false;
    bool deletion = false;
    std::string allowedNumbers;
    std::string description;

    friend bool operator==(const AdminUser&, const AdminUser&) = default;
};

class UsersModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit UsersModel(const AdminTexts& texts, QObject* parent = nullptr);

    void SetUsers(std::vector<AdminUser> users);
    const std::vector<AdminUser>& Users() const { return users_; }
    const AdminUser& User(int row) const { return users_.at(static_cast<std::size_t>(row)); }
    // Row of the first user named `name`, -1 when there is none.
    int FindUser(const std::string& name) const;

    void AppendUser(AdminUser user);
    void ReplaceUser(int row, AdminUser user);
    void RemoveUser(int row);
    void SetPassword(int row, std::string password);
    void Retranslate();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString Cell(int row, int column) const;

    const AdminTexts& texts_;
    std::vector<AdminUser> users_;
};

}  // namespace qvconsole::admin
