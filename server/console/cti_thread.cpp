#include "server/console/cti_thread.h"

#include "platform/process/thread_name.h"

#include <algorithm>
#include <filesystem>

#include "platform/fs/file_ops.h"
#include "server/console/cti_call_list.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kListWait{5000};
constexpr qv::platform::RetryPolicy kOpenRetry{100, 100ms};
constexpr qv::platform::RetryPolicy kDeleteRetry{10, 100ms};

std::string Trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

std::optional<qv::CtiEventKind> CtiEventFileKind(std::string_view name) {
    auto kind = qv::CtiEventKindOfName(name);
    if (!kind) return std::nullopt;
    const std::string_view counter = name.substr(qv::CtiEventWord(*kind).size());
    if (counter.empty() || !std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return kind;
}

void PublishCtiCall(ServerState& state, const std::string& key, const std::string& number, const std::string& other,
                    bool numeric, bool incoming) {
    const std::string stored = CtiStoredNumber(number, numeric);
    bool published = false;
    {
        std::unique_lock list(state.ctiListLock, std::defer_lock);
        if (!list.try_lock_for(kListWait)) {
            state.log.Write(" CTI: вызов " + key + " не опубликован: CtiCallList занят");
            return;
        }
        published = PublishInCtiCallList(state.ctiCalls, key, stored, other, incoming);
        if (published) {
            std::unique_lock data(state.serverDataLock, std::defer_lock);
            if (data.try_lock_for(kListWait)) {
                auto line = std::find_if(state.webLines.begin(), state.webLines.end(),
                                         [&](const WebLine& w) { return "CO" + w.lineName == key; });
                if (line != state.webLines.end()) {
                    line->number = Trimmed(stored);
                    line->other = Trimmed(other);
                    line->incoming = incoming ? 1 : 0;
                }
            } else {
                state.log.Write(" CTI: линия " + key + " веб-интерфейса не обновлена: ServerDataLock занят");
            }
        }
    }
    if (published)
        (void)state.pushes.Push(PushCode::CtiCall, {CtiPushLine(key), other, number, incoming ? "1" : "0"});
}

void ForgetCtiCall(ServerState& state, const std::string& key) {
    std::unique_lock list(state.ctiListLock, std::defer_lock);
    if (!list.try_lock_for(kListWait)) {
        state.log.Write(" CTI: вызов " + key + " не удалён: CtiCallList занят");
        return;
    }
    ForgetInCtiCallList(state.ctiCalls, key);
}

CtiThread::CtiThread(ServerState& state) : state_(state) {}

std::unique_ptr<CtiThread> CtiThread::Start(ServerState& state) {
    std::unique_ptr<CtiThread> cti(new CtiThread(state));
    qv::platform::FolderWatch::Options options;
    options.events = qv::platform::kWrittenOrMovedIn;
    options.threadName = "CtiWatch";
    CtiThread* self = cti.get();
    auto watch = qv::platform::FolderWatch::Start(
        state.httpFolder, options, [self](qv::platform::WatchEvent, const std::string& name) { self->Queue(name); },
        [self] { self->QueueSweep(); });
    if (watch)
        cti->watch_ = std::move(*watch);
    else
        state.log.Write(" CTI: папка не отслеживается: " + watch.error().message);
    cti->thread_ = std::jthread([self](std::stop_token stop) { self->Run(stop); });
    return cti;
}

CtiThread::~CtiThread() {
    RequestStop();
    if (watch_) watch_->Stop();
    if (thread_.joinable()) thread_.join();
}

void CtiThread::RequestStop() {
    thread_.request_stop();
    wake_.notify_all();
}

void CtiThread::Queue(const std::string& name) {
    if (!CtiEventFileKind(name)) return;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kQueueLimit)
            sweep_ = true;  // the files stay; the sweep finds them
        else
            queue_.push_back(name);
    }
    wake_.notify_one();
}

void CtiThread::QueueSweep() {
    {
        std::lock_guard lock(mutex_);
        sweep_ = true;
    }
    wake_.notify_one();
}

void CtiThread::Run(std::stop_token stop) {
    qv::platform::NameCurrentThread("CtiThread");
    while (true) {
        std::string name;
        bool sweep = false;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !queue_.empty() || sweep_; })) return;
            if (sweep_) {
                sweep = true;
                sweep_ = false;
                queue_.clear();
            } else {
                name = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (sweep) {
            Sweep();
        } else if (auto kind = CtiEventFileKind(name)) {
            HandleCtiEventFile(name, *kind);
        }
    }
}

void CtiThread::Sweep() {
    struct Found {
        fs::file_time_type written;
        std::string name;
        qv::CtiEventKind kind;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(state_.httpFolder, ec)) {
        const std::string name = entry.path().filename().string();
        auto kind = CtiEventFileKind(name);
        if (!kind || !entry.is_regular_file(ec)) continue;
        found.push_back({entry.last_write_time(ec), name, *kind});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return std::tie(a.written, a.name) < std::tie(b.written, b.name); });
    for (const Found& f : found) HandleCtiEventFile(f.name, f.kind);
}

void CtiThread::HandleCtiEventFile(const std::string& name, qv::CtiEventKind kind) {
    const fs::path file = state_.httpFolder / name;
    std::error_code ec;
    if (!fs::exists(file, ec)) return;  // already handled (a second notification of the same file)
    auto bytes = qv::platform::ReadWholeFileRetried(file, kOpenRetry);
    if (!bytes) {
        state_.log.Write(" CTI: файл " + name + " не прочитан: " + bytes.error().message);
        return;
    }
    if (auto removed = qv::platform::RemoveRetried(file, kDeleteRetry); !removed)
        state_.log.Write(" CTI: файл " + name + " не удалён: " + removed.error().message);
    auto fields = qv::ParseCtiEventFile(*bytes);
    if (!fields) {
        state_.log.Write(" CTI: файл " + name + " не принят (ошибка CTI-программы): " + fields.error().message);
        return;
    }
    for (const CtiAction& action : machine_.Handle({kind, *fields}, CtiCallMachine::Clock::time_point(std::chrono::milliseconds(state_.clock.NowMs())))) {
        if (action.kind == CtiAction::Kind::Publish)
            PublishCtiCall(state_, action.key, action.number, action.other, action.numeric, action.incoming);
        else
            ForgetCtiCall(state_, action.key);
    }
}

}  // namespace qvhttp
