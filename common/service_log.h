// The programs' text logs (QVService.log, QVManager.log, DCh.log, ...):
// one line appended at a time. A line is
//   "dd.mm.yyyy hh:mm:ss" [" " DeviceId " - "] message "\n"
// (a message without DeviceId carries its own leading blank where the
// program's texts have one). Logs are UTF-8 with "\n" line ends, the
// convention of Linux logs; the texts are the programs' own.
//
// Each append opens the file with O_APPEND, writes the whole line with one
// write() and closes it, so lines of concurrent threads and processes never
// interleave. A failed open is retried `attempts` times 10 ms apart; a line
// that still cannot be written is reported to the caller, who may drop it.
// The clock is injectable for tests.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

// "dd.mm.yyyy hh:mm:ss" + message + "\n" / with " " + deviceId + " - " in between.
std::string FormatLogLine(std::time_t when, std::string_view message);
std::string FormatLogLine(std::time_t when, std::string_view deviceId, std::string_view message);

class ServiceLog {
public:
    using Clock = std::function<std::time_t()>;

    // `attempts` >= 1 opens per line. Default clock: std::time.
    explicit ServiceLog(std::filesystem::path file, int attempts = 20, Clock clock = {});

    // A reader's line: date, time, DeviceId, " - ", message.
    Status Write(std::string_view deviceId, std::string_view message) const;
    // A line without DeviceId: date, time, message.
    Status Write(std::string_view message) const;
    // A prepared line without date (DCh.log); "\n" is added when missing.
    Status WriteRaw(std::string_view line) const;

    const std::filesystem::path& path() const { return file_; }

private:
    Status Append(const std::string& line) const;

    std::filesystem::path file_;
    int attempts_;
    Clock clock_;
};

}  // namespace qv
