#include "server/console/thread_scan.h"

#include "platform/process/thread_name.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "common/device_id.h"
#include "common/number_list.h"
#include "common/raw_recording_name.h"
#include "platform/fs/file_ops.h"
#include "platform/mutex/named_mutex.h"
#include "server/console/records/record_access.h"
#include "server/console/server_state.h"
#include "server/console/tempdata_watch.h"

namespace qvhttp {

namespace {

using namespace std::chrono_literals;
using qv::platform::WatchEvent;

constexpr std::size_t kShortNameLimit = 40;  // longer names are recordings
constexpr auto kMutexWait = 5000ms;
constexpr int kOpenAttempts = 100;
constexpr auto kRetryPause = 20ms;

// "hh mm ss" or "hh:mm:ss" with ':' at positions 3 and 6.
std::string WithColons(std::string text) {
    for (std::size_t at : {2u, 5u})
        if (text.size() > at) text[at] = ':';
    return text;
}

}  // namespace

bool CallInfoAllowed(const std::vector<qv::UserData>& users, const std::string& user, const std::string& extensions) {
    auto found = std::find_if(users.begin(), users.end(), [&](const qv::UserData& u) { return u.name == user; });
    if (found == users.end()) return false;
    const Restriction restriction = RestrictionOf(found == users.begin(), found->allowedLines);
    if (!restriction.restricted) return true;
    std::vector<std::string> numbers;
    (void)qv::ParseNumberList(extensions, numbers, "the record's internal numbers");
    return restriction.AllowsAny(numbers);
}

std::vector<std::string> CallInfoPushTexts(const qv::CallInfo& info) {
    std::string when = info.startText;
    if (when.size() > 11) when = when.substr(0, 11) + WithColons(when.substr(11));
    return {info.deviceId, info.line,       info.lineName,   when, WithColons(info.duration),
            info.number,   info.extensions, info.callerId, "0"};
}

bool IsCallInfoName(const std::string& name) {
    if (name.size() <= 4 || name.size() > kShortNameLimit || name.compare(0, 4, "play") != 0) return false;
    return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

ThreadScan::ThreadScan(ServerState& state, std::shared_ptr<TempDataWatch> watch)
    : state_(state), watch_(std::move(watch)) {
    // The start-up rescan is queued before any change, so it runs first.
    queue_.push_back({WatchEvent::Written, "", true, true});
    subscription_ = watch_->Subscribe([this](WatchEvent kind, const std::string& name) { Post({kind, name}); },
                                      [this] { Post({WatchEvent::Written, "", true, false}); });
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    qv::platform::NameThread(thread_, "ThreadScan");
}

ThreadScan::~ThreadScan() {
    watch_->Unsubscribe(subscription_);
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

void ThreadScan::RequestStop() { thread_.request_stop(); }

void ThreadScan::Post(Item item) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
    wake_.notify_one();
}

void ThreadScan::Run(std::stop_token stop) {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        Handle(item);
    }
}

void ThreadScan::Handle(const Item& item) {
    if (item.rescan) return Rescan(item.atStart);
    const std::string& name = item.name;
    if (name.size() > kShortNameLimit) {
        if (name[0] == qv::kStateSegment) return;
        auto parsed = qv::ParseRawRecordingName(name);
        if (!parsed) return;
        if (item.kind == WatchEvent::Created && parsed->state == qv::kStateRecording)
            RecordingStarted(parsed->deviceId, parsed->line, parsed->LineNumber());
        else if (item.kind == WatchEvent::MovedIn && parsed->state == qv::kStateFinished)
            RecordingFinished(parsed->deviceId, parsed->line, parsed->LineNumber());
        return;
    }
    if ((item.kind == WatchEvent::Written || item.kind == WatchEvent::MovedIn) && IsCallInfoName(name)) NewRecord(name);
}

void ThreadScan::RecordingStarted(const std::string& deviceId, const std::string& lineText, int line) {
    {
        auto lock = Take(state_.lineEventMutex);
        auto ring = std::find_if(state_.rings.begin(), state_.rings.end(), [&](const RingingLine& r) {
            return r.deviceId == deviceId && r.line == line - 1;
        });
        if (ring != state_.rings.end()) state_.rings.erase(ring);
        (void)state_.pushes.Push(PushCode::LineActive, {deviceId, lineText});
    }
    auto lock = Take(state_.serverDataLock);
    auto& lines = state_.onlineLines;
    const bool listed = std::any_of(lines.begin(), lines.end(), [&](const RecordingLine& l) {
        return l.deviceId == deviceId && l.line == line;
    });
    if (!listed) lines.push_back({deviceId, static_cast<std::uint8_t>(line)});
}

void ThreadScan::RecordingFinished(const std::string& deviceId, const std::string& lineText, int line) {
    {
        auto lock = Take(state_.lineEventMutex);
        (void)state_.pushes.Push(PushCode::LineIdle, {"1", deviceId, lineText});
    }
    auto lock = Take(state_.serverDataLock);
    // WebLineList counts a ZK's lines 1 to 8, its recordings name them by
    // port and channel.
    const int port = qv::LineOfLineField(deviceId, line);
    auto web = std::find_if(state_.webLines.begin(), state_.webLines.end(), [&](const WebLine& w) {
        return w.port == port && w.deviceId == deviceId;
    });
    if (web != state_.webLines.end()) {
        web->number.clear();
        web->other.clear();
    }
    auto& lines = state_.onlineLines;
    auto listed = std::find_if(lines.begin(), lines.end(), [&](const RecordingLine& l) {
        return l.deviceId == deviceId && l.line == line;
    });
    if (listed != lines.end()) lines.erase(listed);
}

void ThreadScan::NewRecord(const std::string& name) {
    const std::filesystem::path path = watch_->folder() / name;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;  // a second notice of a file already taken

    qv::platform::NamedMutex mutex("muaddtofile");
    mutex.SetRank(LockRank::MuAddToFile);
    mutex.Lock(kMutexWait);  // on a time-out the file is read without it
    qv::Result<std::string> bytes = qv::Fail("not read");
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        bytes = qv::platform::ReadWholeFile(path);
        if (bytes) break;
        if (mutex.held()) mutex.Unlock();
        std::this_thread::sleep_for(kRetryPause);
        mutex.Lock(kMutexWait);
    }
    if (!bytes) {
        if (mutex.held()) mutex.Unlock();
        return;
    }
    (void)qv::platform::RemoveRetried(path, {kOpenAttempts, kRetryPause});
    if (mutex.held()) mutex.Unlock();

    // The text ends at the first zero byte; missing characters count as blanks.
    std::string text = bytes->substr(0, qv::kCallInfoFileSize);
    text = text.substr(0, text.find('\0'));
    text.resize(qv::kCallInfoFileSize, ' ');
    auto info = qv::ParseCallInfoFile(text);
    if (!info) {
        state_.log.Write(" Файл " + name + " не прочитан: " + info.error().message);
        return;
    }
    std::vector<qv::UserData> users;
    {
        auto lock = Take(state_.serverDataLock);
        users = state_.settings.users;
    }
    const std::string extensions = info->extensions;
    (void)state_.pushes.Push(PushCode::CallInfo, CallInfoPushTexts(*info),
                             [users = std::move(users), extensions](const std::string& user) {
                                 return CallInfoAllowed(users, user, extensions);
                             });
}

void ThreadScan::Rescan(bool atStart) {
    if (!atStart) state_.log.Write(" Изменения в папке TempData потеряны, папка прочитана заново");
    std::vector<RecordingLine> busy;
    std::vector<std::string> records;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(watch_->folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsCallInfoName(name)) {
            records.push_back(name);
            continue;
        }
        if (name.size() <= kShortNameLimit || name[0] != qv::kStateRecording) continue;
        auto parsed = qv::ParseRawRecordingName(name);
        if (!parsed) continue;
        RecordingLine line{parsed->deviceId, static_cast<std::uint8_t>(parsed->LineNumber())};
        if (std::none_of(busy.begin(), busy.end(),
                         [&](const RecordingLine& l) { return l.deviceId == line.deviceId && l.line == line.line; }))
            busy.push_back(line);
    }
    auto isBusy = [&](const RecordingLine& l) {
        return std::any_of(busy.begin(), busy.end(),
                           [&](const RecordingLine& b) { return b.deviceId == l.deviceId && b.line == l.line; });
    };
    std::vector<RecordingLine> ended;
    {
        auto lock = Take(state_.serverDataLock);
        std::vector<RecordingLine> kept;
        for (const RecordingLine& l : state_.onlineLines) (isBusy(l) ? kept : ended).push_back(l);
        for (const RecordingLine& b : busy)
            if (std::none_of(kept.begin(), kept.end(),
                             [&](const RecordingLine& l) { return l.deviceId == b.deviceId && l.line == b.line; }))
                kept.push_back(b);
        state_.onlineLines = std::move(kept);
    }
    if (!atStart) {
        auto lock = Take(state_.lineEventMutex);
        for (const RecordingLine& l : ended) {
            std::string lineText = std::to_string(l.line);
            (void)state_.pushes.Push(PushCode::LineIdle, {"1", l.deviceId, lineText});
        }
    }
    std::sort(records.begin(), records.end());
    for (const std::string& name : records) NewRecord(name);
}

}  // namespace qvhttp
