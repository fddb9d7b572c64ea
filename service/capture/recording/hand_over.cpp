#include "service/capture/recording/hand_over.h"


#include <cstdio>

#include "common/raw_recording_name.h"
#include "common/text.h"
#include "platform/fs/file_ops.h"
#include "platform/process/thread_name.h"

namespace qvservice::recording {

namespace fs = std::filesystem;

namespace {

// How far a taken "0" name moves its start second before the hand-over
// counts as failed for now (retried later like any passing failure).
constexpr int kMaxSecondBumps = 120;

}  // namespace

std::string WithStartMovedOn(std::string_view name, int seconds) {
    auto parsed = qv::ParseRawRecordingName(name);
    if (!parsed) return std::string(name);
    std::tm t{};
    t.tm_mday = parsed->start.day;
    t.tm_mon = parsed->start.month - 1;
    t.tm_year = parsed->start.year - 1900;
    t.tm_hour = parsed->start.hour;
    t.tm_min = parsed->start.minute;
    t.tm_sec = parsed->start.second + seconds;
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    if (when == static_cast<std::time_t>(-1)) return std::string(name);
    parsed->start = qv::RecordingStart::FromLocalTime(qv::LocalTime(when));
    return parsed->Format();
}

RenameAttempt RenameToFinished(const fs::path& folder, std::string_view fileName) {
    RenameAttempt attempt;
    if (fileName.size() < 8) {
        attempt.outcome = RenameOutcome::Skipped;
        return attempt;
    }
    const fs::path from = folder / std::string(fileName);
    std::string target = qv::WithState(fileName, qv::kStateFinished);
    if (target == fileName) {  // already handed over
        attempt.outcome = RenameOutcome::Done;
        attempt.finalName = target;
        return attempt;
    }
    for (int bump = 0; bump <= kMaxSecondBumps; ++bump) {
        if (bump > 0) target = qv::WithState(WithStartMovedOn(fileName, bump), qv::kStateFinished);
        auto renamed = qv::platform::RenameNoReplace(from, folder / target);
        if (renamed) {
            attempt.outcome = RenameOutcome::Done;
            attempt.finalName = target;
            return attempt;
        }
        // Both names are in `folder`: a missing name is the recording's own.
        if (renamed.error().code == qv::ErrorCode::NotFound) {
            attempt.outcome = RenameOutcome::Missing;
            attempt.error = renamed.error().message;
            return attempt;
        }
        // Only a taken target moves the second; anything else is retried.
        if (renamed.error().code != qv::ErrorCode::Exists) {
            attempt.error = renamed.error().message;
            return attempt;
        }
        if (WithStartMovedOn(fileName, 1) == std::string(fileName)) {
            attempt.error = "the name \"" + target + "\" is taken and the name carries no start time";
            return attempt;
        }
    }
    attempt.error = "no free name within " + std::to_string(kMaxSecondBumps) + " seconds of the start";
    return attempt;
}

RenFileThread::RenFileThread(LogFn log) : log_(std::move(log)) {
    worker_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    qv::platform::NameThread(worker_, "RenFileThread");
}

RenFileThread::~RenFileThread() {
    Drain(kDrainLimit);
    worker_.request_stop();
    {
        std::lock_guard lock(mutex_);
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
    for (const Job& job : queue_) {
        RenameAttempt left;
        left.error = "the service stops before the rename succeeded";
        Report(job, left);
    }
}

void RenFileThread::Report(const Job& job, const RenameAttempt& attempt) {
    if (!log_) return;
    if (attempt.outcome == RenameOutcome::Missing) {
        log_("Передача записи невозможна, файл исчез: " + (job.folder / job.fileName).string());
    } else if (attempt.outcome == RenameOutcome::Retry) {
        log_("Передача записи не удалась: " + (job.folder / job.fileName).string() + ": " + attempt.error);
    }
}

void RenFileThread::HandOver(const fs::path& folder, std::string fileName) {
    Job job{folder, std::move(fileName)};
    RenameAttempt attempt = RenameToFinished(job.folder, job.fileName);
    if (attempt.outcome != RenameOutcome::Retry) {
        Report(job, attempt);
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, worker_.get_stop_token(), [this] { return queue_.size() < kQueueLimit; });
    queue_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
}

bool RenFileThread::Drain(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

std::size_t RenFileThread::Pending() {
    std::lock_guard lock(mutex_);
    return queue_.size() + (busy_ ? 1 : 0);
}

void RenFileThread::Run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (queue_.empty()) {
            changed_.wait(lock, stop, [this] { return !queue_.empty(); });
            continue;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        RenameAttempt attempt = RenameToFinished(job.folder, job.fileName);
        if (attempt.outcome != RenameOutcome::Retry) Report(job, attempt);
        lock.lock();
        busy_ = false;
        if (attempt.outcome == RenameOutcome::Retry) {
            queue_.push_back(std::move(job));
            changed_.notify_all();
            changed_.wait_for(lock, stop, kRetryInterval, [] { return false; });
        } else {
            changed_.notify_all();
        }
    }
}

}  // namespace qvservice::recording
