// The users page's two dialogs. Both are plain forms: the users page fills
// them, runs their checks and sends the requests (users_page.h).
//
// UserParamDialog (`TForm6`, "Параметры пользователя", 366 x 321): name,
// password (masked, only when adding), "Сменить" (the password dialog, only
// when changing), the four rights boxes, the allowed internal numbers and the
// description. Tab order: name, password, "Сменить", the four boxes, allowed
// numbers, description, OK, "Отмена"; the name edit has the focus when the
// dialog opens. The edits take what their fields carry: 100 characters of
// name and password, 500 of allowed numbers and 100 of description; a longer
// stored description is shown whole (SetDescription) and the page refuses to
// save it until it fits.
//
// PasswordDialog (`TForm5`, "Изменение пароля", 304 x 187): old, new and
// confirmed password, all masked; the edits keep their text between
// openings. The old-password edit is enabled only when the console knows the
// user's password.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "console/records/admin/admin_interfaces.h"

namespace qvconsole::admin {

class UserParamDialog : public QDialog {
    Q_OBJECT
public:
    UserParamDialog(const AdminTexts& texts, QWidget* parent);

    void Retranslate();
    // Shows `description` whole even when it is longer than the field.
    void SetDescription(const QString& description);

    QLabel* nameLabel;
    QLineEdit* nameEdit;  // Edit3
    QLabel* passwordLabel;
    QLineEdit* passwordEdit;  // Edit4
    QPushButton* changePasswordButton;  // Button3
    QCheckBox* activeBox;               // CheckBox1
    QCheckBox* listeningBox;            // CheckBox2
    QCheckBox* settingsBox;             // CheckBox3
    QCheckBox* deletionBox;             // CheckBox4
    QLabel* allowedLabel;
    QLineEdit* allowedEdit;  // Edit1
    QLabel* descriptionLabel;
    QLineEdit* descriptionEdit;  // Edit2
    QPushButton* okButton;       // Button1
    QPushButton* cancelButton;   // Button2

signals:
    void saveClicked();
    void changePasswordClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const AdminTexts& texts_;
};

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    PasswordDialog(const AdminTexts& texts, QWidget* parent);

    void Retranslate();

    QLabel* oldLabel;
    QLineEdit* oldEdit;  // Edit1
    QLabel* newLabel;
    QLineEdit* newEdit;  // Edit2
    QLabel* confirmLabel;
    QLineEdit* confirmEdit;  // Edit3
    QPushButton* okButton;
    QPushButton* cancelButton;

signals:
    void saveClicked();

private:
    const AdminTexts& texts_;
};

}  // namespace qvconsole::admin
