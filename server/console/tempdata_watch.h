// TempDataWatch: the one inotify watch of the DataFolder's TempData that the
// recording folder watcher (ThreadScan) and every live listening stream share.
//
// Each change of a file in TempData (created, renamed into place, closed after
// writing, written to: the capture service keeps a recording open from one
// second to the next) goes to every subscriber, in the order the kernel reported it;
// after a kernel queue overflow every subscriber's rescan runs. Callbacks run
// on the watch's thread, one at a time, and no lock is held while they run:
// the thread copies the subscriber list, then hands the change to each. A
// callback only posts the change to its owner and returns; it may subscribe
// or unsubscribe (itself or another) from inside.
//
// Subscribers come and go at any time (a stream subscribes for its life). A
// new subscriber gets the changes reported after Subscribe returns.
// Unsubscribe returns once the callback of that subscriber is not running and
// will not run again, so the owner may then free what the callback uses;
// called from inside that subscriber's own callback it returns at once, and
// the call under way is its last.
//
// When TempData cannot be watched (missing folder) the watch reports nothing
// and says so once in the server log; subscribing still works.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/watch/folder_watch.h"
#include "server/console/server_locks.h"

namespace qvhttp {

class ServerLog;

class TempDataWatch {
public:
    using Change = std::function<void(qv::platform::WatchEvent kind, const std::string& name)>;
    using Rescan = std::function<void()>;

    // Starts watching `folder` for created, written, written-to and moved-in files.
    TempDataWatch(std::filesystem::path folder, const ServerLog& log);
    ~TempDataWatch();  // stops the watch first, so no callback outlives it
    TempDataWatch(const TempDataWatch&) = delete;
    TempDataWatch& operator=(const TempDataWatch&) = delete;

    // A subscription's id for Unsubscribe.
    std::uint64_t Subscribe(Change change, Rescan rescan = {});
    void Unsubscribe(std::uint64_t id);

    bool watching() const { return watch_ != nullptr; }
    const std::filesystem::path& folder() const { return folder_; }
    // The subscriptions now (an Unsubscribe under way no longer counts).
    std::size_t subscriptions();

private:
    struct Subscriber {
        Change change;
        Rescan rescan;
        // Under mutex_:
        bool running = false;    // a callback of this subscriber runs now ...
        std::thread::id runner;  // ... on this thread
        bool gone = false;       // unsubscribed: no callback starts any more
    };
    void Dispatch(qv::platform::WatchEvent kind, const std::string& name);
    void DispatchRescan();
    // Runs `call` for each subscriber of now, no lock held while it runs.
    void ForEach(const std::function<void(Subscriber&)>& call);

    std::filesystem::path folder_;
    // Guards subscribers_, nextId_ and the subscribers' state; held only to
    // read or change them, never while a callback runs. A leaf: no other
    // lock is taken under it.
    RankedMutex mutex_{"TempDataSubscribers", LockRank::TempDataSubscribers, std::nullopt};
    std::condition_variable_any idle_;  // a callback has ended
    std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers_;
    std::uint64_t nextId_ = 1;
    std::unique_ptr<qv::platform::FolderWatch> watch_;
};

}  // namespace qvhttp
