// The CTI helper: while the number source is 3, the outside program QVCti
// (`qvcti` in the server's own folder, started without arguments) writes the
// telephone system's call events into the server's folder, and the CTI event
// watcher CtiThread reads them. Start-up starts both; the general settings
// save starts or stops them when the number source changes.
//
// How: Start makes CtiThread through the factory the start-up wiring gives
// and spawns qvcti; a missing or unstartable qvcti is logged and CtiThread
// runs anyway. A reaper thread takes qvcti's exit status when it ends on its
// own (no zombie). Stop ends CtiThread and qvcti (SIGTERM, then SIGKILL after
// 5 s). Its own mutex guards the state; it is a leaf (no server lock is taken
// under it) and may be called with any server lock held.
#pragma once

#include "platform/process/process.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "server/console/server_worker.h"
#include "server/console/server_locks.h"

namespace qvhttp {

class ServerLog;

inline constexpr const char* kCtiProgramName = "qvcti";

class CtiHelper {
public:
    using WatcherFactory = std::function<std::unique_ptr<ServerWorker>()>;

    CtiHelper(std::filesystem::path program, const ServerLog& log);
    ~CtiHelper();  // Stop
    CtiHelper(const CtiHelper&) = delete;
    CtiHelper& operator=(const CtiHelper&) = delete;

    void SetWatcherFactory(WatcherFactory factory);

    // Starts CtiThread and qvcti unless running.
    void Start();
    // Ends both if running.
    void Stop();
    bool Running() const;
    // qvcti's process id while it runs.
    std::optional<pid_t> HelperPid() const;

private:
    std::filesystem::path program_;
    const ServerLog& log_;
    mutable RankedMutex mutex_{"CtiHelper", LockRank::CtiHelper};
    WatcherFactory factory_;
    bool running_ = false;
    std::unique_ptr<ServerWorker> watcher_;
    std::optional<pid_t> pid_;
    std::shared_ptr<bool> exited_;  // set by the reaper under mutex_
    std::jthread reaper_;
};

}  // namespace qvhttp
