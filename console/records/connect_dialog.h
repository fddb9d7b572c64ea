// The connect dialog (TForm2): user name, password and server, shown first
// and until a login succeeds. At every showing it reads the remembered user
// name and server (`user`, `host`) and the texts of the language last used
// (`conlan`) from the per-user folder; a connect attempt writes `user` and
// `host` exactly as typed.
//
// Enter in any edit, or the button, asks for a connection (connectRequested);
// Escape or the window's close button ends the program before a login, also
// while one is pending (closedBeforeLogin). The password edit is masked and
// never filled from a file.
#pragma once

#include <filesystem>

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qvconsole {

inline constexpr const char* kDefaultUser = "Administrator";
inline constexpr const char* kDefaultHost = "localhost";
inline constexpr const char* kDefaultLanguage = "Русский";
inline constexpr const char* kDefaultConnectError = "Ошибка соединения.";
inline constexpr const char* kDefaultLoginError = "Неправильное имя или пароль!";

class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectDialog(std::filesystem::path folder, QWidget* parent = nullptr);

    // The remembered texts and the `conlan` captions; run whenever the dialog
    // is shown and after every attempt that failed.
    void Load();
    // Writes `user` and `host` with the untrimmed texts (before connecting).
    void Remember() const;
    // While a login is under way the button and the edits wait.
    void SetPending(bool pending);
    bool pending() const { return pending_; }
    // The dialog is only hidden after a login; closing it then changes nothing.
    void SetLoggedIn() { loggedIn_ = true; }

    QString userName() const;  // trimmed
    QString password() const;  // trimmed
    QString server() const;    // trimmed
    const QString& languageName() const { return languageName_; }
    const QString& connectErrorText() const { return connectErrorText_; }
    const QString& loginErrorText() const { return loginErrorText_; }

    QLineEdit* edit1() const { return edit1_; }
    QLineEdit* edit2() const { return edit2_; }
    QLineEdit* edit3() const { return edit3_; }
    QPushButton* button1() const { return button1_; }

signals:
    void connectRequested();
    void closedBeforeLogin();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Request();

    std::filesystem::path folder_;
    QLabel* label1_;
    QLabel* label2_;
    QLabel* label3_;
    QLineEdit* edit1_;
    QLineEdit* edit2_;
    QLineEdit* edit3_;
    QPushButton* button1_;
    QString languageName_ = kDefaultLanguage;
    QString connectErrorText_ = kDefaultConnectError;
    QString loginErrorText_ = kDefaultLoginError;
    bool pending_ = false;
    bool loggedIn_ = false;
};

}  // namespace qvconsole
