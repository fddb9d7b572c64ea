// Text from outside (peers' fields, user names, file names) on its way into
// a log line, and refusals that a peer can repeat at will.
//
// EscapeForLog writes every control character as an escape, so a field that
// holds a line break or a terminal sequence can never start a forged line or
// reach a terminal raw: "\n", "\r" and "\t" by name, any other byte below 32
// and 127 as "\xNN" (two upper-case hex digits). Every other byte (UTF-8
// text, the backslash of a registry key) passes unchanged, so a line without
// control characters is written as it was. ServiceLog applies it to every
// message of every program's log. Pure.
//
// LogThrottle decides which of many repeated events are written: the first
// of a key (address and reason, say) in a window (one minute) is written, the
// later ones of that window are only counted, and the next one written after
// the window carries how many were left out. It holds at most `maxKeys` keys
// (the oldest windows are forgotten first), so a peer that varies its keys
// cannot grow it without bound. Thread-safe; the clock is injectable.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mutex/ranked_mutex.h"

namespace qv {

std::string EscapeForLog(std::string_view text);

class LogThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit LogThrottle(std::chrono::seconds window = std::chrono::seconds(60), std::size_t maxKeys = 4096,
                         Clock clock = {});

    // nullopt: an event of `key` was written within the window, this one is
    // only counted. Else the event is to be written now; the value is how many
    // events of the key were left out since the last one written (0 the first
    // time).
    std::optional<std::size_t> Admit(const std::string& key);

    // The note a written line carries for `skipped` events left out: "" for 0,
    // else " (ещё N за минуту)".
    static std::string SkippedNote(std::size_t skipped);

private:
    struct Entry {
        std::chrono::steady_clock::time_point since;
        std::size_t skipped = 0;
    };
    void ForgetOldestLocked();

    const std::chrono::seconds window_;
    const std::size_t maxKeys_;
    Clock clock_;
    qv::platform::RankedMutex mutex_{"LogRepeatLimit", qv::platform::kLogLimitRank};
    std::map<std::string, Entry> entries_;
};

}  // namespace qv
