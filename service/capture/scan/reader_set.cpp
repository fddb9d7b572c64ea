#include "service/capture/scan/reader_set.h"

#include "common/service_log.h"
#include "platform/process/thread_name.h"

namespace qvservice {

ReaderSet::ReaderSet() = default;

ReaderSet::ReaderSet(Services services) : services_(std::move(services)) {}

ReaderSet::~ReaderSet() { StopAll(); }

void ReaderSet::SetServices(Services services) {
    std::lock_guard lock(mutex_);
    services_ = std::move(services);
}

std::uint64_t ReaderSet::Start(const ReaderFactory::Entry& entry, ReaderContext context,
                               std::unique_ptr<qv::platform::ftdi::FtdiDevice> device) {
    Reap();
    auto reader = std::make_unique<Running_>();
    reader->deviceId = context.deviceId;
    reader->kind = context.kind;
    reader->generation = nextGeneration_.fetch_add(1);
    reader->ended = std::make_shared<std::atomic<bool>>(false);
    reader->context = std::move(context);
    reader->context.generation = reader->generation;
    reader->context.host = this;
    reader->context.readers = this;
    if (!reader->context.clock) reader->context.clock = &qv::platform::RealClock();
    Running_* raw = reader.get();
    const std::uint64_t generation = reader->generation;
    {
        // Listed before the thread runs, so NewerReaderRuns sees it at once.
        std::lock_guard lock(mutex_);
        readers_.push_back(std::move(reader));
    }
    raw->thread = std::jthread([raw, body = entry.body, name = entry.threadName,
                                dev = std::move(device)](std::stop_token stop) mutable {
        const qv::ServiceLog log(raw->context.dataFolder / "QVService.log");
        (void)log.Write(raw->deviceId, "Чтение регистратора начато (" + name + ")");
        body(raw->context, std::move(dev), stop);
        (void)log.Write(raw->deviceId, stop.stop_requested() ? "Чтение регистратора остановлено (" + name + ")"
                                                             : "Чтение регистратора завершено: устройство потеряно (" +
                                                                   name + ")");
        raw->ended->store(true);
    });
    qv::platform::NameThread(raw->thread, entry.threadName);
    return generation;
}

void ReaderSet::Reap() {
    std::list<std::unique_ptr<Running_>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = readers_.begin(); it != readers_.end();) {
            // A reader still being started has no thread yet: leave it.
            if ((*it)->ended->load() && (*it)->thread.joinable()) {
                done.push_back(std::move(*it));
                it = readers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock: an ending reader may still ask DeviceHost questions.
    for (auto& r : done) r->thread.join();
}

void ReaderSet::StopAll() {
    std::list<std::unique_ptr<Running_>> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& r : readers_) r->thread.request_stop();
    }
    // Readers of a recovery may still consult the set while they end, so the
    // entries stay listed until each has been joined.
    for (;;) {
        Running_* next = nullptr;
        {
            std::lock_guard lock(mutex_);
            for (auto& r : readers_)
                if (r->thread.joinable()) {
                    next = r.get();
                    break;
                }
        }
        if (!next) break;
        next->thread.request_stop();
        next->thread.join();
    }
    std::lock_guard lock(mutex_);
    readers_.clear();
}

int ReaderSet::Running(std::string_view deviceId) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& r : readers_)
        if (!r->ended->load() && r->deviceId == deviceId) ++n;
    return n;
}

int ReaderSet::Running() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& r : readers_)
        if (!r->ended->load()) ++n;
    return n;
}

ReaderSet::Listing::Listing(ReaderSet* set, qv::DeviceKind kind, std::string deviceId, ParameterRequests& reader)
    : set_(set), reader_(reader) {
    if (!set_) return;
    std::lock_guard lock(set_->listMutex_);
    set_->listed_.push_back(Listed{kind, std::move(deviceId), &reader_});
}

ReaderSet::Listing::~Listing() {
    if (!set_) return;
    std::lock_guard lock(set_->listMutex_);
    std::erase_if(set_->listed_, [this](const Listed& l) { return l.reader == &reader_; });
}

template <class Action>
bool ReaderSet::WithListed(qv::DeviceKind kind, std::string_view deviceId, Action&& action) {
    std::lock_guard lock(listMutex_);
    for (const Listed& l : listed_) {
        if (l.kind == kind && l.deviceId == deviceId) {
            action(*l.reader);
            return true;
        }
    }
    return false;
}

bool ReaderSet::RequestWrite(qv::DeviceKind kind, std::string_view deviceId, std::span<const std::uint8_t> block) {
    return WithListed(kind, deviceId, [block](ParameterRequests& r) { r.RequestWrite(block); });
}

bool ReaderSet::RequestRead(qv::DeviceKind kind, std::string_view deviceId) {
    return WithListed(kind, deviceId, [](ParameterRequests& r) { r.RequestRead(); });
}

bool ReaderSet::IsAttached(std::string_view deviceId) {
    std::function<bool(std::string_view)> fn;
    {
        std::lock_guard lock(mutex_);
        fn = services_.isAttached;
    }
    return fn && fn(deviceId);
}

bool ReaderSet::NewerReaderRuns(std::string_view deviceId, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    for (auto& r : readers_)
        if (r->deviceId == deviceId && r->generation > generation && !r->ended->load()) return true;
    return false;
}

bool ReaderSet::TakeRestartTicket(std::string_view deviceId) {
    std::lock_guard lock(mutex_);
    qv::platform::Clock& clock = services_.clock ? *services_.clock : qv::platform::RealClock();
    const std::int64_t now = clock.NowMs();
    auto it = lastRestartMs_.find(deviceId);
    if (it != lastRestartMs_.end() && now - it->second < recording::kRestartSpacingMs) return false;
    lastRestartMs_[std::string(deviceId)] = now;
    return true;
}

void ReaderSet::SetUsbPortState(std::string_view instanceId, int state) {
    std::function<void(std::string_view, int)> fn;
    {
        std::lock_guard lock(mutex_);
        fn = services_.setUsbPortState;
    }
    if (fn) fn(instanceId, state);
}

}  // namespace qvservice
