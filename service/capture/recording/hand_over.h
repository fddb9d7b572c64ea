// RenFileThread: the hand-over of finished recordings. A finished file
// "3…" in TempData is renamed to "0…"; from then on it belongs to QVManager.
//
// How: HandOver() tries the rename at once on the caller's thread (it nearly
// always succeeds); a rename that fails for a passing reason is queued and
// retried every 10 ms by one long-lived worker thread ("RenFileThread").
// The rename never replaces an existing file: when the "0" name is taken (a
// second call of the line started in the same second and was handed over
// first) the start second in the name is moved on until a free name is found.
// A source file that no longer exists ends its hand-over with a log line
// instead of being retried for ever. Names shorter than 8 characters are
// left alone.
//
// Limits: the queue holds kQueueLimit entries; a caller that finds it full
// waits for room (nothing is dropped). The destructor drains the queue for at
// most kDrainLimit, then gives up on what is left (those files keep their "3"
// name, which the service's shutdown and start-up finish as stale).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock/clock.h"
#include "service/capture/service_locks.h"

namespace qvservice::recording {

// Outcome of one rename attempt.
enum class RenameOutcome {
    Done,       // renamed (possibly under a moved-on second)
    Skipped,    // name shorter than 8 characters: nothing to do
    Missing,    // the source does not exist: nothing to hand over
    Retry,      // a passing failure: try again later
};

struct RenameAttempt {
    RenameOutcome outcome = RenameOutcome::Retry;
    std::string finalName;  // the "0" name used, when Done
    std::string error;      // why it failed, when Missing or Retry
};

// One attempt: `folder`/`fileName` to its "0" name without replacing anything.
RenameAttempt RenameToFinished(const std::filesystem::path& folder, std::string_view fileName);

// `name` (a RawRecordingName) with its start time moved on by `seconds`;
// the name unchanged when it does not parse.
std::string WithStartMovedOn(std::string_view name, int seconds);

class RenFileThread {
public:
    static constexpr std::size_t kQueueLimit = 4096;
    static constexpr std::chrono::milliseconds kRetryInterval{10};
    static constexpr std::chrono::milliseconds kDrainLimit{5000};

    using LogFn = std::function<void(const std::string&)>;

    // `log` gets a line for every hand-over that fails for good (it is called
    // without any lock of this object held).
    explicit RenFileThread(LogFn log = {});
    ~RenFileThread();
    RenFileThread(const RenFileThread&) = delete;
    RenFileThread& operator=(const RenFileThread&) = delete;

    // Hands over `folder`/`fileName` (folder with or without trailing '/').
    void HandOver(const std::filesystem::path& folder, std::string fileName);

    // Waits until no rename is pending, at most `timeout`; true when none is.
    bool Drain(std::chrono::milliseconds timeout);

    std::size_t Pending();

private:
    struct Job {
        std::filesystem::path folder;
        std::string fileName;
    };
    void Run(std::stop_token stop);
    void Report(const Job& job, const RenameAttempt& attempt);

    LogFn log_;
    RankedMutex mutex_{"HandOver", ServiceLock::HandOver};
    std::condition_variable_any changed_;
    std::deque<Job> queue_;
    bool busy_ = false;  // the worker holds a job outside the queue
    std::jthread worker_;
};

}  // namespace qvservice::recording
