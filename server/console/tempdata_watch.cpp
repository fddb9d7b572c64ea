#include "server/console/tempdata_watch.h"

#include "server/console/server_log.h"

namespace qvhttp {

using qv::platform::WatchEvent;

TempDataWatch::TempDataWatch(std::filesystem::path folder, const ServerLog& log) : folder_(std::move(folder)) {
    qv::platform::FolderWatch::Options options;
    options.events = WatchEvent::Created | WatchEvent::Written | WatchEvent::MovedIn | WatchEvent::Modified;
    options.threadName = "TempDataWatch";
    auto watch = qv::platform::FolderWatch::Start(
        folder_, options, [this](WatchEvent kind, const std::string& name) { Dispatch(kind, name); },
        [this] { DispatchRescan(); });
    if (watch)
        watch_ = std::move(*watch);
    else
        log.Write(" Папка TempData не отслеживается: " + watch.error().message);
}

TempDataWatch::~TempDataWatch() {
    if (watch_) watch_->Stop();
}

std::uint64_t TempDataWatch::Subscribe(Change change, Rescan rescan) {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->change = std::move(change);
    subscriber->rescan = std::move(rescan);
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    subscribers_.emplace(id, std::move(subscriber));
    return id;
}

void TempDataWatch::Unsubscribe(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    auto found = subscribers_.find(id);
    if (found == subscribers_.end()) return;
    std::shared_ptr<Subscriber> subscriber = std::move(found->second);
    subscribers_.erase(found);
    subscriber->gone = true;
    // From inside its own callback there is nothing to wait for: the call
    // under way is the caller's, and it is the last.
    idle_.wait(lock, [&] { return !subscriber->running || subscriber->runner == std::this_thread::get_id(); });
}

std::size_t TempDataWatch::subscriptions() {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

void TempDataWatch::ForEach(const std::function<void(Subscriber&)>& call) {
    std::vector<std::shared_ptr<Subscriber>> current;
    {
        std::lock_guard lock(mutex_);
        current.reserve(subscribers_.size());
        for (const auto& [id, s] : subscribers_) current.push_back(s);
    }
    for (const std::shared_ptr<Subscriber>& s : current) {
        {
            std::lock_guard lock(mutex_);
            if (s->gone) continue;  // unsubscribed since the copy, perhaps by an earlier callback
            s->running = true;
            s->runner = std::this_thread::get_id();
        }
        call(*s);
        {
            std::lock_guard lock(mutex_);
            s->running = false;
        }
        idle_.notify_all();
    }
}

void TempDataWatch::Dispatch(WatchEvent kind, const std::string& name) {
    ForEach([&](Subscriber& s) {
        if (s.change) s.change(kind, name);
    });
}

void TempDataWatch::DispatchRescan() {
    ForEach([](Subscriber& s) {
        if (s.rescan) s.rescan();
    });
}

}  // namespace qvhttp
