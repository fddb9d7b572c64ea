#include "common/service_log.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "common/log_text.h"
#include "common/text.h"
#include "platform/fs/file_ops.h"
#include "platform/mutex/ranked_mutex.h"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kRetryInterval{10};

std::string Stamp(std::time_t when) {
    const std::tm t = LocalTime(when);
    return FormatDate(t) + " " + FormatTime(t);
}

}  // namespace

// Messages carry text from outside (names, fields, file names): a control
// character in them must never end the line or start a forged one.
std::string FormatLogLine(std::time_t when, std::string_view message) {
    return Stamp(when) + EscapeForLog(message) + "\n";
}

std::string FormatLogLine(std::time_t when, std::string_view deviceId, std::string_view message) {
    return Stamp(when) + " " + EscapeForLog(deviceId) + " - " + EscapeForLog(message) + "\n";
}

ServiceLog::ServiceLog(std::filesystem::path file, int attempts, Clock clock)
    : ServiceLog(std::move(file), Rotation{}, attempts, std::move(clock)) {}

ServiceLog::ServiceLog(std::filesystem::path file, Rotation rotation, int attempts, Clock clock)
    : file_(std::move(file)), rotation_(rotation), attempts_(attempts < 1 ? 1 : attempts), clock_(std::move(clock)) {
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

void ServiceLog::RotateIfFull() const {
    if (rotation_.maxBytes == 0) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::file_size(file_, ec) < rotation_.maxBytes || ec) return;
    // One rotation at a time in this process; the size is looked at again
    // under the lock, as another thread may have rotated meanwhile.
    static qv::platform::RankedMutex rotating{"LogRotation", qv::platform::kLogRotationRank};
    std::lock_guard lock(rotating);
    if (fs::file_size(file_, ec) < rotation_.maxBytes || ec) return;
    auto numbered = [&](int n) { return fs::path(file_.string() + "." + std::to_string(n)); };
    const int kept = rotation_.kept < 1 ? 1 : rotation_.kept;
    fs::remove(numbered(kept), ec);
    for (int n = kept - 1; n >= 1; --n) fs::rename(numbered(n), numbered(n + 1), ec);
    fs::rename(file_, numbered(1), ec);
}

Status ServiceLog::Append(const std::string& line) const {
    RotateIfFull();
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
