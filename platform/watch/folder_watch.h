// FolderWatch: change records for the files of one folder, on inotify.
//
// Each change arrives as one record per file: (kind, file name). Written is a
// close after writing (IN_CLOSE_WRITE) and MovedIn a rename into place
// (IN_MOVED_TO, also a rename within the folder); those are what readers of
// shared files act on, since writers create a temporary name and rename it.
// Created, Deleted, MovedOut (the old name of a rename) and Modified (each
// write, while the writer may keep the file open) are reported when asked for. A file only opened for reading gives nothing; one opened for
// writing and closed unchanged still counts as written (inotify cannot tell).
//
// How: one named thread polls the inotify descriptor and an eventfd; Stop()
// writes the eventfd, the thread ends and is joined (also by the destructor).
// The thread only reads events and calls the callback, in the order the
// kernel reported them; the callback should post work to its caller's queue
// and return. When the kernel's queue overflowed (IN_Q_OVERFLOW) changes were
// lost: the rescan callback runs so the caller can sweep the folder.
//
// Limits: one folder, not its subfolders; names of directories are not
// reported. When the folder itself is deleted or moved the watch ends (the
// thread exits; Stop still works). Names are the raw bytes on disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/result.h"

namespace qv::platform {

enum class WatchEvent : unsigned {
    Written = 1u << 0,   // closed after writing
    MovedIn = 1u << 1,   // renamed to this name (from inside or outside the folder)
    Created = 1u << 2,   // created (for a rename target see MovedIn)
    Deleted = 1u << 3,   // deleted
    MovedOut = 1u << 4,  // renamed away from this name
    Modified = 1u << 5,  // written to, the file maybe still open (a growing recording)
};

// A set of WatchEvent bits.
using WatchEvents = unsigned;
constexpr WatchEvents Only(WatchEvent e) { return static_cast<unsigned>(e); }
constexpr WatchEvents operator|(WatchEvent a, WatchEvent b) {
    return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
constexpr WatchEvents operator|(WatchEvents a, WatchEvent b) { return a | static_cast<unsigned>(b); }
constexpr bool Has(WatchEvents set, WatchEvent e) { return (set & static_cast<unsigned>(e)) != 0; }

// The default set: what readers of shared files act on.
constexpr WatchEvents kWrittenOrMovedIn = WatchEvent::Written | WatchEvent::MovedIn;

const char* WatchEventName(WatchEvent e);

// What one buffer of inotify records says, for the wanted kinds.
struct WatchBatch {
    struct Change {
        WatchEvent kind;
        std::string name;
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> changes;
    bool overflow = false;    // IN_Q_OVERFLOW seen: changes were lost
    bool folderGone = false;  // the folder was deleted, moved or unmounted
    bool truncated = false;   // the buffer ended inside a record (ignored rest)
};

// Parses a buffer of struct inotify_event records as read(2) returns them.
// Pure: no I/O. Directory records and unwanted kinds are left out.
WatchBatch ParseInotifyBuffer(std::span<const std::byte> buffer, WatchEvents wanted);

class FolderWatch {
public:
    using Callback = std::function<void(WatchEvent kind, const std::string& name)>;
    using RescanCallback = std::function<void()>;

    struct Options {
        WatchEvents events = kWrittenOrMovedIn;
        std::string threadName = "FolderWatch";  // cut to 15 characters
    };

    // Starts watching `folder`. Fails (naming the folder and reason) when the
    // folder is missing or cannot be watched. `rescan` may be empty.
    static Result<std::unique_ptr<FolderWatch>> Start(const std::filesystem::path& folder, Options options,
                                                      Callback onChange, RescanCallback rescan = {});

    ~FolderWatch();  // Stop()
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Ends the watch and joins the thread; a callback in progress finishes
    // first. Idempotent. Not to be called from inside the callback.
    void Stop();

    const std::filesystem::path& folder() const { return folder_; }

private:
    FolderWatch(std::filesystem::path folder, WatchEvents events, int inotifyFd, int wakeFd, Callback onChange,
                RescanCallback rescan);
    void Run(std::stop_token stop, std::string threadName);

    std::filesystem::path folder_;
    WatchEvents events_;
    int inotifyFd_;
    int wakeFd_;
    Callback onChange_;
    RescanCallback rescan_;
    std::jthread thread_;
};

}  // namespace qv::platform
