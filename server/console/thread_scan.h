// ThreadScan: the recording folder watcher. It follows TempData through the
// shared TempDataWatch and tells the registered consoles:
//   - a recording "3…" created (a call started): LineActivePush `b`, under
//     LineEventMutex, after ending the line's ring (RingList); the line is
//     then listed in OnlineLineList;
//   - its rename to "0…" (the call handed over): LineIdlePush `d` "1" under
//     LineEventMutex; the line leaves OnlineLineList and its web numbers are
//     emptied;
//   - a CallInfoFile "play…" of the record manager: read under the shared
//     mutex `muaddtofile`, deleted, and pushed as CallInfoPush `a` to the
//     consoles whose user may see the record (CallInfoAllowed).
// Names of the record manager's segments ("1…") and every other name are
// left alone.
//
// Busy lines without a push: at start and after the kernel lost changes (an
// inotify overflow) the folder is read again; OnlineLineList becomes exactly
// the lines with a "3…" file. After an overflow a line whose recording ended
// unseen is also pushed free (`d` "1"), so no console keeps it busy; CallInfo
// files found by the rescan are taken as if just written.
//
// How: the watch callback only queues the change; the thread handles the
// queue in order. Lock order as server_locks.h: LineEventMutex around the
// line pushes, released before ServerDataLock is taken.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/call_info_file.h"
#include "common/settings_data_file.h"
#include "platform/watch/folder_watch.h"
#include "server/console/server_worker.h"
#include "server/console/server_locks.h"

namespace qvhttp {

class ServerState;
class TempDataWatch;

// Whether the console of `user` gets the CallInfoPush of a record with the
// internal numbers `extensions`: the first user of `users` and users with an
// empty allowed list always, other users when one of their allowed numbers
// is among the record's (the restriction of the record requests,
// RestrictionOf); a user not in the list never.
bool CallInfoAllowed(const std::vector<qv::UserData>& users, const std::string& user, const std::string& extensions);

// The nine texts of the CallInfoPush of `info` (date, time and duration with
// ":" separators).
std::vector<std::string> CallInfoPushTexts(const qv::CallInfo& info);

// True for exactly "play" and a counter of decimal digits.
bool IsCallInfoName(const std::string& name);

class ThreadScan final : public ServerWorker {
public:
    // Subscribes to `watch`, queues the start-up rescan and starts the thread.
    ThreadScan(ServerState& state, std::shared_ptr<TempDataWatch> watch);
    ~ThreadScan() override;
    void RequestStop() override;

private:
    struct Item {
        qv::platform::WatchEvent kind;
        std::string name;
        bool rescan = false;
        bool atStart = false;
    };
    void Post(Item item);
    void Run(std::stop_token stop);
    void Handle(const Item& item);
    void RecordingStarted(const std::string& deviceId, const std::string& lineText, int line);
    void RecordingFinished(const std::string& deviceId, const std::string& lineText, int line);
    void NewRecord(const std::string& name);
    void Rescan(bool atStart);

    ServerState& state_;
    std::shared_ptr<TempDataWatch> watch_;
    std::uint64_t subscription_ = 0;
    RankedMutex mutex_{"LineScanQueue", LockRank::LineScanQueue};
    std::condition_variable_any wake_;
    std::deque<Item> queue_;
    std::jthread thread_;
};

}  // namespace qvhttp
