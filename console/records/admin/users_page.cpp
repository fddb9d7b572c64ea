#include "console/records/admin/users_page.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "common/text.h"
#include "console/records/admin/form_style.h"
#include "console/records/admin/user_requests.h"
#include "console/records/grid/records_view.h"

namespace qvconsole::admin {

namespace {

std::string Trimmed(const QString& text) { return std::string(qv::TrimBlanks(text.toStdString())); }

}  // namespace

UsersView::UsersView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("User"));
    setHorizontalHeader(new RecordsHeader(this));
    setItemDelegate(new RecordsDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRecordsRowHeight);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
}

void UsersView::wheelEvent(QWheelEvent* event) {
    // One notch (120 eighths of a degree) moves 10 rows; the scroll bar's
    // range never goes above row 1.
    wheelRemainder_ += event->angleDelta().y();
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    if (notches != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() - notches * kWheelRows);
    event->accept();
}

void UsersView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex at = indexAt(viewport()->mapFromGlobal(event->globalPos()));
        if (at.isValid()) setCurrentIndex(at);
    }
    emit popupRequested(event->globalPos());
    event->accept();
}

UsersPage::UsersPage(RequestSender& sender, const AdminTexts& texts, AdminPrompts& prompts, LoginRenewal* renewal,
                     QWidget* parent)
    : QWidget(parent), sender_(sender), texts_(texts), prompts_(prompts), renewal_(renewal) {
    setObjectName(QStringLiteral("UsersPage"));
    model_ = new UsersModel(texts_, this);
    view_ = new UsersView(this);
    view_->setModel(model_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    addAction_ = menu_->addAction(QString());
    addAction_->setObjectName(QStringLiteral("N3"));
    deleteAction_ = menu_->addAction(QString());
    deleteAction_->setObjectName(QStringLiteral("N4"));
    changeAction_ = menu_->addAction(QString());
    changeAction_->setObjectName(QStringLiteral("N5"));
    connect(addAction_, &QAction::triggered, this, &UsersPage::AddUser);
    connect(deleteAction_, &QAction::triggered, this, &UsersPage::DeleteCurrentUser);
    connect(changeAction_, &QAction::triggered, this, &UsersPage::ChangeCurrentUser);
    connect(view_, &UsersView::popupRequested, this, &UsersPage::ShowPopup);
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) ChangeCurrentUser();
    });

    userDialog_ = new UserParamDialog(texts_, this);
    passwordDialog_ = new PasswordDialog(texts_, userDialog_);
    connect(userDialog_, &UserParamDialog::saveClicked, this, &UsersPage::SaveUser);
    connect(userDialog_, &UserParamDialog::changePasswordClicked, this, &UsersPage::OpenPasswordDialog);
    connect(passwordDialog_, &PasswordDialog::saveClicked, this, &UsersPage::SavePassword);
    ApplyLanguage();
    PreparePopup();
}

void UsersPage::Load(std::vector<AdminUser> users, const std::string& loggedInUser, const std::string& loginPassword) {
    for (AdminUser& u : users) {
        u.password.reset();
        if (u.name == loggedInUser) u.password = std::string(qv::TrimBlanks(loginPassword));
    }
    loggedInUser_ = loggedInUser;
    isAdministrator_ = !users.empty() && users.front().name == loggedInUser;
    model_->SetUsers(std::move(users));
    if (model_->rowCount() > 0) view_->setCurrentIndex(model_->index(0, 0));
    PreparePopup();
}

void UsersPage::ApplyLanguage() {
    model_->Retranslate();
    // The layout's widths, widened where a header text of this language
    // would not fit.
    const QFontMetrics header(FormFont(true));
    for (int c = 0; c < kUserColumnCount; ++c) {
        const QString caption = model_->headerData(c, Qt::Horizontal).toString();
        view_->setColumnWidth(c, std::max(kUserColumnWidths[c], header.horizontalAdvance(caption) + 10));
    }
    addAction_->setText(texts_.Text(text::kAdd));
    deleteAction_->setText(texts_.Text(text::kDelete));
    changeAction_->setText(texts_.Text(text::kChange));
    userDialog_->Retranslate();
    passwordDialog_->Retranslate();
}

int UsersPage::CurrentRow() const {
    const QModelIndex current = view_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void UsersPage::PreparePopup() {
    addAction_->setEnabled(isAdministrator_);
    changeAction_->setEnabled(isAdministrator_ && CurrentRow() >= 0);
    deleteAction_->setEnabled(isAdministrator_ && CurrentRow() > 0);
}

void UsersPage::ShowPopup(const QPoint& globalPos) {
    PreparePopup();
    menu_->popup(globalPos);
}

void UsersPage::Failed() { prompts_.ShowMessage(this, texts_.Text(text::kConnectionError)); }

void UsersPage::AddUser() {
    if (!isAdministrator_) return;
    adding_ = true;
    editRow_ = -1;
    UserParamDialog& d = *userDialog_;
    d.nameEdit->clear();
    d.passwordEdit->clear();
    d.allowedEdit->clear();
    d.SetDescription(QString());
    for (QCheckBox* box : {d.activeBox, d.listeningBox, d.settingsBox, d.deletionBox}) {
        box->setChecked(false);
        box->setEnabled(true);
    }
    d.passwordEdit->setEnabled(true);
    d.allowedEdit->setEnabled(true);
    d.changePasswordButton->setEnabled(false);
    d.open();
}

void UsersPage::ChangeCurrentUser() {
    const int row = CurrentRow();
    if (!isAdministrator_ || row < 0) return;
    adding_ = false;
    editRow_ = row;
    const AdminUser& u = model_->User(row);
    UserParamDialog& d = *userDialog_;
    d.passwordEdit->clear();
    d.passwordEdit->setEnabled(false);
    d.changePasswordButton->setEnabled(true);
    d.nameEdit->setText(QString::fromStdString(u.name));
    const bool first = row == 0;
    const bool flags[] = {u.active, u.listening, u.settings, u.deletion};
    QCheckBox* boxes[] = {d.activeBox, d.listeningBox, d.settingsBox, d.deletionBox};
    for (int i = 0; i < 4; ++i) {
        boxes[i]->setChecked(first || flags[i]);
        boxes[i]->setEnabled(!first);
    }
    d.allowedEdit->setText(first ? QString() : QString::fromStdString(u.allowedNumbers));
    d.allowedEdit->setEnabled(!first);
    d.SetDescription(QString::fromStdString(u.description));
    d.open();
}

AdminUser UsersPage::FromDialog(const std::string& name) const {
    const UserParamDialog& d = *userDialog_;
    AdminUser u;
    u.name = name;
    u.active = d.activeBox->isChecked();
    u.listening = d.listeningBox->isChecked();
    u.settings = d.settingsBox->isChecked();
    u.deletion = d.deletionBox->isChecked();
    u.allowedNumbers = Trimmed(d.allowedEdit->text());
    u.description = Trimmed(d.descriptionEdit->text());
    return u;
}

void UsersPage::SaveUser() {
    if (!isAdministrator_) return;
    UserParamDialog& d = *userDialog_;
    const std::string name = Trimmed(d.nameEdit->text());
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (model_->User(row).name == name && (adding_ || row != editRow_)) {
            prompts_.ShowMessage(&d, texts_.Text(text::kNameExists));
            return;
        }
    }
    if (name.empty()) {
        prompts_.ShowMessage(&d, texts_.Text(text::kEnterName));
        return;
    }
    AdminUser user = FromDialog(name);
    if (QString::fromStdString(user.description).size() > static_cast<qsizetype>(kDescriptionWidth)) {
        prompts_.ShowMessage(&d, texts_.Text(text::kDescriptionTooLong));
        return;
    }
    const UserRecordFields fields{user.active, user.listening, user.settings, user.deletion, user.allowedNumbers,
                                  user.description};
    if (adding_) {
        // The password as the server will store it: trimmed.
        user.password = Trimmed(d.passwordEdit->text());
        sender_.Send(AddUserRequest(user.name, *user.password, fields), [this, self = QPointer(this), user](bool written) {
            if (!self) return;
            if (!written) return Failed();
            model_->AppendUser(user);
        });
    } else {
        if (editRow_ < 0 || editRow_ >= model_->rowCount()) return;
        const AdminUser old = model_->User(editRow_);
        user.password = old.password;
        sender_.Send(EditUserRequest(old.name, user.name, fields), [this, self = QPointer(this), old, user](bool written) {
            if (!self) return;
            if (!written) return Failed();
            const int row = model_->FindUser(old.name);
            if (row < 0) return;
            model_->ReplaceUser(row, user);
            if (old.name == loggedInUser_ && user.name != old.name) {
                loggedInUser_ = user.name;
                if (renewal_ && user.password) {
                    renewal_->LogInAgain(user.name, *user.password, [this, self](bool loggedIn) {
                        if (self && !loggedIn) prompts_.ShowMessage(this, texts_.Text(text::kLoginRefused));
                    });
                }
            }
        });
    }
    d.accept();
}

void UsersPage::DeleteCurrentUser() {
    const int row = CurrentRow();
    if (!isAdministrator_ || row <= 0) return;
    const std::string name = model_->User(row).name;
    sender_.Send(DeleteUserRequest(name), [this, self = QPointer(this), name](bool written) {
        if (!self) return;
        if (!written) return Failed();
        const int at = model_->FindUser(name);
        if (at > 0) model_->RemoveUser(at);
        PreparePopup();
    });
}

void UsersPage::OpenPasswordDialog() {
    if (!isAdministrator_ || editRow_ < 0 || editRow_ >= model_->rowCount()) return;
    passwordDialog_->oldEdit->setEnabled(model_->User(editRow_).password.has_value());
    passwordDialog_->open();
}

void UsersPage::SavePassword() {
    if (!isAdministrator_ || editRow_ < 0 || editRow_ >= model_->rowCount()) return;
    PasswordDialog& d = *passwordDialog_;
    const AdminUser& user = model_->User(editRow_);
    if (user.password && Trimmed(d.oldEdit->text()) != *user.password) {
        prompts_.ShowMessage(&d, texts_.Text(text::kWrongOldPassword));
        return;
    }
    const std::string password = Trimmed(d.newEdit->text());
    if (password != Trimmed(d.confirmEdit->text())) {
        prompts_.ShowMessage(&d, texts_.Text(text::kPasswordNotConfirmed));
        return;
    }
    const std::string name = user.name;
    sender_.Send(ChangePasswordRequest(name, password), [this, self = QPointer(this), name, password](bool written) {
        if (!self) return;
        if (!written) return Failed();
        const int row = model_->FindUser(name);
        if (row >= 0) model_->SetPassword(row, password);
    });
    d.accept();
}

}  // namespace qvconsole::admin
