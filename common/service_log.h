// The programs' text logs (QVService.log, QVManager.log, DCh.log, ...):
// one line appended at a time. A line is
//   "dd.mm.yyyy hh:mm:ss" [" " DeviceId " - "] message "\n"
// (a message without DeviceId carries its own leading blank where the
// program's texts have one). Logs are UTF-8 with "\n" line ends, the
// convention of Linux logs; the texts are the programs' own. Control
// characters in the DeviceId and the message are escaped (EscapeForLog), so
// one call always writes exactly one line.
//
// Each append opens the file with O_APPEND, writes the whole line with one
// write() and closes it, so lines of concurrent threads and processes never
// interleave. A failed open is retried `attempts` times 10 ms apart; a line
// that still cannot be written is reported to the caller, who may drop it.
// The clock is injectable for tests.
//
// Size: before a line is appended to a file that has reached `maxBytes`
// (10 MB), the file is rotated: "<name>.1" becomes "<name>.2" and so on,
// "<name>.<kept>" (the fifth) is deleted, the file becomes "<name>.1" and the
// line starts a new file. A log that anyone can make a program write to
// (refused requests, bad files) thus keeps at most six files' worth. The
// rotation of one file is serialised within a process; two processes
// writing one log may, rarely, both rotate at the same moment, which leaves
// one rotated file short, never a line torn.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

// "dd.mm.yyyy hh:mm:ss" + message + "\n" / with " " + deviceId + " - " in between;
// control characters of deviceId and message escaped.
std::string FormatLogLine(std::time_t when, std::string_view message);
std::string FormatLogLine(std::time_t when, std::string_view deviceId, std::string_view message);

class ServiceLog {
public:
    using Clock = std::function<std::time_t()>;

    struct Rotation {
        std::uintmax_t maxBytes = 10 * 1024 * 1024;  // 0: never rotated
        int kept = 5;                                // rotated files kept
    };

    // `attempts` >= 1 opens per line. Default clock: std::time.
    explicit ServiceLog(std::filesystem::path file, int attempts = 20, Clock clock = {});
    ServiceLog(std::filesystem::path file, Rotation rotation, int attempts = 20, Clock clock = {});

    // A reader's line: date, time, DeviceId, " - ", message.
    Status Write(std::string_view deviceId, std::string_view message) const;
    // A line without DeviceId: date, time, message.
    Status Write(std::string_view message) const;
    // A prepared line without date (DCh.log); "\n" is added when missing.
    Status WriteRaw(std::string_view line) const;

    const std::filesystem::path& path() const { return file_; }

private:
    Status Append(const std::string& line) const;
    void RotateIfFull() const;

    std::filesystem::path file_;
    Rotation rotation_;
    int attempts_;
    Clock clock_;
};

}  // namespace qv
