// UsersPage: the users page of the main window: the users grid `User`
// (UsersView over UsersModel), its popup menu `PopupMenu1` ("Добавить",
// "Удалить", "Изменить") and the dialogs TForm6 and TForm5.
//
// Only the administrator (the first user of the list, logged in) manages
// users: for anyone else the menu's items stay disabled and the actions do
// nothing. The administrator's own row (row 1) is never deleted, and in the
// dialog its four rights stay ticked and disabled.
//
// Every change is one request (user_requests.h) handed to RequestSender; the
// grid and the user list change only once the request was written. A failed
// send changes nothing and shows text 145. The server sends no answer, so a
// change it refuses still shows here (it keeps its own checks).
//
// Checks before a save: a name that another row holds (or any row, when
// adding) is refused with 146, an empty name with 147, a description longer
// than its 100-character field with 134. The password dialog checks the old
// password only where the console knows it (the logged-in user's, typed at
// login, or one set in this run) and otherwise lets the administrator set a
// new one without it; new and confirmed password must agree (143).
//
// Renaming the logged-in user: once the rename was written the page asks
// LoginRenewal to log in again under the new name with the known password,
// so the server's registry of consoles follows the name; a refusal shows 144.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QMenu>
#include <QTableView>
#include <QWidget>

#include "console/records/admin/admin_interfaces.h"
#include "console/records/admin/user_dialogs.h"
#include "console/records/admin/users_model.h"

namespace qvconsole::admin {

class UsersView : public QTableView {
    Q_OBJECT
public:
    explicit UsersView(QWidget* parent = nullptr);

signals:
    // The right button or the context-menu key, at this global position.
    void popupRequested(const QPoint& globalPos);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int wheelRemainder_ = 0;
};

class UsersPage : public QWidget {
    Q_OBJECT
public:
    UsersPage(RequestSender& sender, const AdminTexts& texts, AdminPrompts& prompts, LoginRenewal* renewal,
              QWidget* parent = nullptr);

    // The user list of the login, in its order, and who logged in with which
    // password (kept trimmed; the only password the dump lets us know).
    void Load(std::vector<AdminUser> users, const std::string& loggedInUser, const std::string& loginPassword);
    // Texts of the language now in use: headers, rights cells, menu, dialogs.
    void ApplyLanguage();

    bool IsAdministrator() const { return isAdministrator_; }
    const std::string& LoggedInUser() const { return loggedInUser_; }
    const std::vector<AdminUser>& Users() const { return model_->Users(); }

    UsersView* view() const { return view_; }
    UsersModel* model() const { return model_; }
    QMenu* menu() const { return menu_; }
    QAction* addAction() const { return addAction_; }
    QAction* deleteAction() const { return deleteAction_; }
    QAction* changeAction() const { return changeAction_; }
    UserParamDialog* userDialog() const { return userDialog_; }
    PasswordDialog* passwordDialog() const { return passwordDialog_; }

    // The menu's actions and the dialogs' buttons (N3, N4, N5, TForm6 OK,
    // TForm6 "Сменить", TForm5 OK).
    void AddUser();
    void DeleteCurrentUser();
    void ChangeCurrentUser();
    void SaveUser();
    void OpenPasswordDialog();
    void SavePassword();

private:
    int CurrentRow() const;
    void PreparePopup();
    void ShowPopup(const QPoint& globalPos);
    void Failed();
    AdminUser FromDialog(const std::string& name) const;

    RequestSender& sender_;
    const AdminTexts& texts_;
    AdminPrompts& prompts_;
    LoginRenewal* renewal_;
    UsersModel* model_;
    UsersView* view_;
    QMenu* menu_;
    QAction* addAction_;
    QAction* deleteAction_;
    QAction* changeAction_;
    UserParamDialog* userDialog_;
    PasswordDialog* passwordDialog_;
    bool isAdministrator_ = false;
    std::string loggedInUser_;
    bool adding_ = false;
    int editRow_ = -1;  // the row TForm6 changes
};

}  // namespace qvconsole::admin
