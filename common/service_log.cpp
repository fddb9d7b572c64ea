#include "common/service_log.h"

#include <chrono>
#include <thread>

#include "common/text.h"
#include "platform/fs/file_ops.h"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kRetryInterval{10};

std::string Stamp(std::time_t when) {
    const std::tm t = LocalTime(when);
    return FormatDate(t) + " " + FormatTime(t);
}

}  // namespace

std::string FormatLogLine(std::time_t when, std::string_view message) {
    return Stamp(when) + std::string(message) + "\n";
}

std::string FormatLogLine(std::time_t when, std::string_view deviceId, std::string_view message) {
    return Stamp(when) + " " + std::string(deviceId) + " - " + std::string(message) + "\n";
}

ServiceLog::ServiceLog(std::filesystem::path file, int attempts, Clock clock)
    : file_(std::move(file)), attempts_(attempts < 1 ? 1 : attempts), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::time(nullptr); };
}

Status ServiceLog::Write(std::string_view deviceId, std::string_view message) const {
    return Append(FormatLogLine(clock_(), deviceId, message));
}

Status ServiceLog::Write(std::string_view message) const { return Append(FormatLogLine(clock_(), message)); }

Status ServiceLog::WriteRaw(std::string_view line) const {
    std::string text(line);
    if (text.empty() || text.back() != '\n') text += '\n';
    return Append(text);
}

Status ServiceLog::Append(const std::string& line) const {
    // One O_APPEND write per line places it whole at the end of the file, so
    // lines of concurrent writers never interleave.
    Status result;
    for (int attempt = 0; attempt < attempts_; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kRetryInterval);
        result = platform::AppendToFile(file_, line);
        if (result) return result;
    }
    return Fail("cannot write the log: " + result.error().message);
}

}  // namespace qv
