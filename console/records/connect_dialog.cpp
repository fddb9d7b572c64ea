#include "console/records/connect_dialog.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "console/records/console_files.h"

namespace qvconsole {

namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ConnectDialog::ConnectDialog(std::filesystem::path folder, QWidget* parent)
    : QDialog(parent), folder_(std::move(folder)) {
    setObjectName("TForm2");
    setWindowTitle("Подключение к серверу");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    QFont bold = font();
    bold.setFamilies({"Tahoma", "DejaVu Sans"});
    bold.setBold(true);
    setFont(bold);

    auto makeEdit = [this](const char* name, const QString& text) {
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        edit->setMinimumWidth(108);
        return edit;
    };
    label1_ = new QLabel("Имя пользователя:", this);
    label2_ = new QLabel("Пароль пользователя:", this);
    label3_ = new QLabel("Имя или IP адрес сервера:", this);
    label1_->setObjectName("Label1");
    label2_->setObjectName("Label2");
    label3_->setObjectName("Label3");
    edit1_ = makeEdit("Edit1", kDefaultUser);
    edit2_ = makeEdit("Edit2", "");
    edit2_->setEchoMode(QLineEdit::Password);
    edit3_ = makeEdit("Edit3", kDefaultHost);
    label1_->setBuddy(edit1_);
    label2_->setBuddy(edit2_);
    label3_->setBuddy(edit3_);
    button1_ = new QPushButton("Подключиться", this);
    button1_->setObjectName("Button1");
    button1_->setDefault(true);
    button1_->setMinimumSize(121, 25);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(18, 18, 18, 14);
    grid->setVerticalSpacing(18);
    grid->addWidget(label1_, 0, 0);
    grid->addWidget(edit1_, 0, 1);
    grid->addWidget(label2_, 1, 0);
    grid->addWidget(edit2_, 1, 1);
    grid->addWidget(label3_, 2, 0);
    grid->addWidget(edit3_, 2, 1);
    grid->addWidget(button1_, 3, 0, 1, 2, Qt::AlignCenter);
    setTabOrder(edit1_, edit2_);
    setTabOrder(edit2_, edit3_);
    setTabOrder(edit3_, button1_);
    setMinimumSize(304, 199);

    for (QLineEdit* edit : {edit1_, edit2_, edit3_}) connect(edit, &QLineEdit::returnPressed, this, &ConnectDialog::Request);
    connect(button1_, &QPushButton::clicked, this, &ConnectDialog::Request);
    Load();
    edit1_->setFocus();
}

void ConnectDialog::Load() {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const auto user = ReadWholeFile(folder_ / "user");
    edit1_->setText(Utf8(RememberedText(user.value_or(""), kDefaultUser)));
    const auto host = ReadWholeFile(folder_ / "host");
    edit3_->setText(Utf8(RememberedText(host.value_or(""), kDefaultHost)));

    const auto conlan = ReadWholeFile(folder_ / "conlan");
    if (!conlan) {
        languageName_ = kDefaultLanguage;
        connectErrorText_ = kDefaultConnectError;
        loginErrorText_ = kDefaultLoginError;
        return;
    }
    const ConlanTexts texts = ParseConlan(*conlan);
    auto set = [&](std::size_t entry, auto apply) {
        if (texts[entry]) apply(Utf8(*texts[entry]));
    };
    set(kConlanLanguage, [&](const QString& t) { languageName_ = t; });
    set(kConlanCaption, [&](const QString& t) { setWindowTitle(t); });
    set(kConlanUserLabel, [&](const QString& t) { label1_->setText(t); });
    set(kConlanPasswordLabel, [&](const QString& t) { label2_->setText(t); });
    set(kConlanServerLabel, [&](const QString& t) { label3_->setText(t); });
    set(kConlanButton, [&](const QString& t) { button1_->setText(t); });
    set(kConlanConnectError, [&](const QString& t) { connectErrorText_ = t; });
    set(kConlanLoginError, [&](const QString& t) { loginErrorText_ = t; });
}

void ConnectDialog::showEvent(QShowEvent* event) {
    if (!loggedIn_) Load();
    QDialog::showEvent(event);
}

void ConnectDialog::Remember() const {
    WriteWholeFile(folder_ / "user", RememberedBytes(edit1_->text().toStdString()));
    WriteWholeFile(folder_ / "host", RememberedBytes(edit3_->text().toStdString()));
}

void ConnectDialog::SetPending(bool pending) {
    pending_ = pending;
    button1_->setEnabled(!pending);
    for (QLineEdit* edit : {edit1_, edit2_, edit3_}) edit->setReadOnly(pending);
    if (!pending) edit1_->setFocus();
}

QString ConnectDialog::userName() const { return edit1_->text().trimmed(); }
QString ConnectDialog::password() const { return edit2_->text().trimmed(); }
QString ConnectDialog::server() const { return edit3_->text().trimmed(); }

void ConnectDialog::Request() {
    if (!pending_) emit connectRequested();
}

void ConnectDialog::reject() {
    if (loggedIn_) return;
    emit closedBeforeLogin();
}

void ConnectDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

}  // namespace qvconsole
