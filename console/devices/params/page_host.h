// What the device page's actions need of the console around them: the
// user's right to change settings, the language table's texts, the modal
// message and question boxes, the general error box, and ParamExchangeFlag
// (state pushes are dropped while it is set; the push listener reads it from
// its own threads, so it is atomic).
//
// The console's main window implements it; tests record what it was asked.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace qvconsole::devices {

// The texts of the language table that the actions show (built-in wording).
inline constexpr std::size_t kTextNoData = 132;          // "Нет данных"
inline constexpr std::size_t kTextNameTheLines = 133;    // "Введите имена линий!"
inline constexpr std::size_t kTextBadInput = 134;        // "Ошибка ввода данных!"
inline constexpr std::size_t kTextConfirmRemoval = 135;  // "Вы действительно хотите удалить устройство из конфигурации?"
inline constexpr std::size_t kTextRemovalCaption = 136;  // "Подтверждение удаления устройства"

// The actions' own fixed texts.
inline constexpr const char* kMsgWrongNumber = "Неправильный ввод данных!";
inline constexpr const char* kMsgEnterData = "Введите данные!";
inline constexpr const char* kMsgBadAddress = "Ошибка ввода данных.";
inline constexpr const char* kMsgWriteFailed = "Ошибка записи данных.";
inline constexpr const char* kMsgNoDataRead = "Нет данных!";

class PageHost {
public:
    virtual ~PageHost() = default;
    // The logged-in user is the administrator or has the settings right.
    virtual bool MayChangeSettings() const = 0;
    // Text n of the chosen language table.
    virtual std::string Text(std::size_t n) const = 0;
    // A modal message box.
    virtual void ShowMessage(const std::string& text) = 0;
    // The application's general error box (an action ended by a failure).
    virtual void ShowError(const std::string& text) = 0;
    // A modal Yes/No question; true for Yes.
    virtual bool Confirm(const std::string& message, const std::string& caption) = 0;

    std::atomic<bool> ParamExchangeFlag{false};
};

// Sets ParamExchangeFlag for its lifetime: cleared however the action ends.
class ParamExchange {
public:
    explicit ParamExchange(PageHost& host) : flag_(host.ParamExchangeFlag) { flag_ = true; }
    ~ParamExchange() { flag_ = false; }
    ParamExchange(const ParamExchange&) = delete;
    ParamExchange& operator=(const ParamExchange&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace qvconsole::devices
