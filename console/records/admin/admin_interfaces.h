// What the administration pages need from the main window, kept small so
// that the pages can be built and tested without it:
//
// - RequestSender: hands one request (all of its bytes, command first) to the
//   console's ordered request queue, which opens a connection of its own to
//   the server, writes the bytes, reads nothing and disconnects. `written`
//   is called on the GUI thread once the bytes were written (true) or the
//   connection or the write failed (false). The pages change their lists and
//   grids only in that callback, so a failed send changes nothing.
// - AdminTexts: the texts of the language in use, by number (1-based as the
//   language table counts them).
// - AdminPrompts: messages and the folder dialog, so tests never block.
// - LoginRenewal: logs this console in again under a new user name after the
//   logged-in user was renamed, so the server's registry of consoles follows
//   the name (the main window sends LoginRequest, retried for 2 s while the
//   server has not yet applied the rename, and reads and drops the dump).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QString>

class QWidget;

namespace qvconsole::admin {

class RequestSender {
public:
    virtual ~RequestSender() = default;
    virtual void Send(std::string request, std::function<void(bool written)> written) = 0;
};

class AdminTexts {
public:
    virtual ~AdminTexts() = default;
    virtual QString Text(int number) const = 0;
};

// The built-in Russian texts (common/language_table.h).
class BuiltInTexts : public AdminTexts {
public:
    QString Text(int number) const override;
};

class AdminPrompts {
public:
    virtual ~AdminPrompts() = default;
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // A folder chosen by the operator, nullopt when the dialog was cancelled.
    virtual std::optional<QString> ChooseFolder(QWidget* parent, const QString& start) = 0;
};

// QMessageBox and a folder QFileDialog.
class WidgetPrompts : public AdminPrompts {
public:
    void ShowMessage(QWidget* parent, const QString& text) override;
    std::optional<QString> ChooseFolder(QWidget* parent, const QString& start) override;
};

class LoginRenewal {
public:
    virtual ~LoginRenewal() = default;
    // `done` gets false when the server refused the new login.
    virtual void LogInAgain(const std::string& name, const std::string& password,
                            std::function<void(bool loggedIn)> done) = 0;
};

// Texts of the language table used by the pages.
namespace text {
inline constexpr int kMinuteSize = 42;
inline constexpr int kSave = 57;
inline constexpr int kFirstUserHeader = 58;  // 58..64 the users grid's headers
inline constexpr int kAdd = 82;
inline constexpr int kDelete = 83;
inline constexpr int kChange = 84;
inline constexpr int kChangePasswordCaption = 110;
inline constexpr int kUserParametersCaption = 117;
inline constexpr int kActive = 118;
inline constexpr int kDescriptionTooLong = 134;
inline constexpr int kRemoteFolder = 140;
inline constexpr int kWrongOldPassword = 142;
inline constexpr int kPasswordNotConfirmed = 143;
inline constexpr int kLoginRefused = 144;
inline constexpr int kConnectionError = 145;
inline constexpr int kNameExists = 146;
inline constexpr int kEnterName = 147;
}  // namespace text

}  // namespace qvconsole::admin
