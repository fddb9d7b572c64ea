// TempDataWatch: the one inotify watch of the DataFolder's TempData that the
// recording folder watcher (ThreadScan) and every live listening stream share.
//
// Each change of a file in TempData (created, renamed into place, closed after
// writing, written to: the capture service keeps a recording open from one
// second to the next) goes to every subscriber, in the order the kernel reported it;
// after a kernel queue overflow every subscriber's rescan runs. Callbacks run
// on the watch's thread: they only post the change to their owner and return.
//
// Subscribers come and go at any time (a stream subscribes for its life);
// Unsubscribe returns once the callback of that subscriber is not running and
// will not run again, so the owner may then free what the callback uses.
//
// When TempData cannot be watched (missing folder) the watch reports nothing
// and says so once in the server log; subscribing still works.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/watch/folder_watch.h"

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

private:
    struct Subscriber {
        Change change;
        Rescan rescan;
    };
    void Dispatch(qv::platform::WatchEvent kind, const std::string& name);
    void DispatchRescan();

    std::filesystem::path folder_;
    // Held while callbacks run and while subscribers change, so Unsubscribe
    // waits for a callback under way.
    std::recursive_mutex mutex_;
    std::map<std::uint64_t, Subscriber> subscribers_;
    std::uint64_t nextId_ = 1;
    std::unique_ptr<qv::platform::FolderWatch> watch_;
};

}  // namespace qvhttp
