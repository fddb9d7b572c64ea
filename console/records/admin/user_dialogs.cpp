#include "console/records/admin/user_dialogs.h"

#include <QShowEvent>

#include "console/records/admin/form_style.h"
#include "console/records/admin/user_requests.h"

namespace qvconsole::admin {

namespace {

QLineEdit* Edit(QWidget* parent, const char* name, int left, int top, int width, int maxLength, bool masked) {
    auto* edit = Place(new QLineEdit(parent), name, left, top, width);
    edit->setMaxLength(maxLength);
    if (masked) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

UserParamDialog::UserParamDialog(const AdminTexts& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
    setObjectName(QStringLiteral("TForm6"));
    setFixedSize(366, 321);
    StyleForm(this);

    nameLabel = Place(new QLabel(this), "Label3", 16, 12);
    nameEdit = Edit(this, "Edit3", 16, 30, 160, kUserNameWidth, false);
    passwordLabel = Place(new QLabel(this), "Label4", 190, 12);
    passwordEdit = Edit(this, "Edit4", 190, 30, 160, kPasswordWidth, true);
    changePasswordButton = Place(new QPushButton(this), "Button3", 190, 62, 100);
    activeBox = Place(new QCheckBox(this), "CheckBox1", 16, 62, 170);
    listeningBox = Place(new QCheckBox(this), "CheckBox2", 16, 90, 334);
    settingsBox = Place(new QCheckBox(this), "CheckBox3", 16, 114, 334);
    deletionBox = Place(new QCheckBox(this), "CheckBox4", 16, 138, 334);
    allowedLabel = Place(new QLabel(this), "Label1", 16, 168);
    allowedEdit = Edit(this, "Edit1", 16, 186, 334, kAllowedNumbersWidth, false);
    descriptionLabel = Place(new QLabel(this), "Label2", 16, 218);
    descriptionEdit = Edit(this, "Edit2", 16, 236, 334, kDescriptionWidth, false);
    okButton = Place(new QPushButton(this), "Button1", 160, 280, 90);
    cancelButton = Place(new QPushButton(this), "Button2", 260, 280, 90);
    okButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    changePasswordButton->setAutoDefault(false);

    QWidget* order[] = {nameEdit, passwordEdit, changePasswordButton, activeBox, listeningBox, settingsBox,
                        deletionBox, allowedEdit, descriptionEdit, okButton, cancelButton};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(okButton, &QPushButton::clicked, this, &UserParamDialog::saveClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(changePasswordButton, &QPushButton::clicked, this, &UserParamDialog::changePasswordClicked);
    Retranslate();
}

void UserParamDialog::Retranslate() {
    setWindowTitle(texts_.Text(text::kUserParametersCaption));
    nameLabel->setText(texts_.Text(65));
    passwordLabel->setText(texts_.Text(66));
    changePasswordButton->setText(texts_.Text(67));
    activeBox->setText(texts_.Text(68));
    listeningBox->setText(texts_.Text(69));
    settingsBox->setText(texts_.Text(70));
    deletionBox->setText(texts_.Text(71));
    allowedLabel->setText(texts_.Text(72));
    descriptionLabel->setText(texts_.Text(73));
    okButton->setText(texts_.Text(74));
    cancelButton->setText(texts_.Text(75));
    for (QLabel* label : {nameLabel, passwordLabel, allowedLabel, descriptionLabel}) label->adjustSize();
}

void UserParamDialog::SetDescription(const QString& description) {
    descriptionEdit->setMaxLength(std::max<int>(kDescriptionWidth, static_cast<int>(description.size())));
    descriptionEdit->setText(description);
}

void UserParamDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    nameEdit->setFocus(Qt::OtherFocusReason);
}

PasswordDialog::PasswordDialog(const AdminTexts& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
    setObjectName(QStringLiteral("TForm5"));
    setFixedSize(304, 187);
    StyleForm(this);
    oldLabel = Place(new QLabel(this), "Label1", 16, 14);
    oldEdit = Edit(this, "Edit1", 150, 10, 138, kPasswordWidth, true);
    newLabel = Place(new QLabel(this), "Label2", 16, 52);
    newEdit = Edit(this, "Edit2", 150, 48, 138, kPasswordWidth, true);
    confirmLabel = Place(new QLabel(this), "Label3", 16, 90);
    confirmEdit = Edit(this, "Edit3", 150, 86, 138, kPasswordWidth, true);
    okButton = Place(new QPushButton(this), "Button1", 100, 140, 90);
    cancelButton = Place(new QPushButton(this), "Button2", 198, 140, 90);
    okButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    connect(okButton, &QPushButton::clicked, this, &PasswordDialog::saveClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    Retranslate();
}

void PasswordDialog::Retranslate() {
    setWindowTitle(texts_.Text(text::kChangePasswordCaption));
    oldLabel->setText(texts_.Text(111));
    newLabel->setText(texts_.Text(112));
    confirmLabel->setText(texts_.Text(113));
    okButton->setText(texts_.Text(114));
    cancelButton->setText(texts_.Text(115));
    for (QLabel* label : {oldLabel, newLabel, confirmLabel}) label->adjustSize();
}

}  // namespace qvconsole::admin
