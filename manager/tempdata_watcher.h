// ServiceTh, the TempData watcher: finds the recordings QVService hands over
// (a `3...` file renamed to `0...` in TempData), looks their recorder and
// line up in the recorder's DeviceSlotFile and gives each to the mover pool.
//
// How: a FolderWatch reports renames into TempData; its callback only queues
// the name (a bounded queue; when it is full, or when the kernel's queue
// overflowed, a sweep is asked for instead, since every handed-over file is
// still in TempData). The watcher's own thread `ServiceTh` resolves names
// and submits them. A sweep lists TempData and takes every `0...wav` file:
// at start, after an overflow, after each settings load, and every
// `sweepInterval` (recordings kept back earlier - no storage root, a store
// that failed - are tried again). A file created directly under a `0` name
// is not a hand-over and is taken only by a sweep.
//
// Resolve: the name must parse as a RawRecordingName; the slot file is chosen
// by the DeviceId's kind letter (S: ZS, K: ZK, M: ZM, W and 1: ZWN), the
// first record holding the DeviceId is taken (presence is not looked at) and
// the line's name read from its slot (ZK: (port - 1) x 2 + pair - 1; the
// others: line - 1). A name that does not parse, a recorder in no record or
// a line outside the record is logged once and the file stays in TempData.
//
// Lock order: queueMutex_ is a leaf; no callback or I/O runs under it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "manager/manager_log.h"
#include "manager/mover_pool.h"
#include "manager/recording_mover.h"
#include "platform/result.h"
#include "platform/watch/folder_watch.h"
#include "manager/manager_locks.h"

namespace qvmanager {

inline constexpr std::size_t kWatchQueueCapacity = 4096;

// The mover's job for `rawName`, or why there is none.
qv::Result<MoverJob> ResolveRecording(const std::filesystem::path& dataFolder, const std::string& rawName);

class ServiceTh {
public:
    struct Options {
        std::filesystem::path dataFolder;
        std::chrono::milliseconds sweepInterval = std::chrono::seconds(60);
    };

    ServiceTh(Options options, MoverPool& pool, ManagerLog& log);
    ~ServiceTh();  // Stop()
    ServiceTh(const ServiceTh&) = delete;
    ServiceTh& operator=(const ServiceTh&) = delete;

    // Starts the watch and the thread; the first sweep follows at once.
    qv::Status Start();
    void RequestSweep();
    void Stop();

    int completedSweeps() const { return sweeps_.load(); }

private:
    void Run(std::stop_token stop);
    void Handle(const std::string& name, std::stop_token stop);
    void Sweep(std::stop_token stop);
    void Post(const std::string& name);

    Options options_;
    std::filesystem::path tempData_;
    MoverPool& pool_;
    ManagerLog& log_;

    RankedMutex queueMutex_{"TempDataQueue", ManagerLock::TempDataQueue};
    std::condition_variable_any wake_;
    std::deque<std::string> names_;
    bool sweepRequested_ = false;
    std::atomic<int> sweeps_{0};

    std::unique_ptr<qv::platform::FolderWatch> watch_;
    std::jthread thread_;
};

}  // namespace qvmanager
