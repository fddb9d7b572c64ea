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
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    subscribers_.emplace(id, Subscriber{std::move(change), std::move(rescan)});
    return id;
}

void TempDataWatch::Unsubscribe(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    subscribers_.erase(id);
}

void TempDataWatch::Dispatch(WatchEvent kind, const std::string& name) {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : subscribers_)
        if (s.change) s.change(kind, name);
}

void TempDataWatch::DispatchRescan() {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : subscribers_)
        if (s.rescan) s.rescan();
}

}  // namespace qvhttp
