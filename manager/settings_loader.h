// GetDataTh, the settings loader: loads `data` and `sql server.ini` at start
// and again whenever the server replaces either of them, publishes each
// complete load as a new immutable snapshot, and starts or stops the worker
// threads the settings ask for:
//  - billing import while the number source is 1 (the call data lists are
//    cleared before it starts); restarted when the billing folder changes;
//  - CTI import once, at the first successful load of `data`, whatever the
//    number source, and never stopped (the call data lists cleared first);
//  - retention while retention days != 0 or quota percent != 100; restarted
//    when days, quota or storage root change, so it always works with what
//    the settings say.
//
// How: a FolderWatch on the DataFolder (close-after-write and rename-into-
// place of the two names; a kernel queue overflow counts as a change) only
// raises a flag; the loader's own thread `GetDataTh` waits for the flag and
// does the load, so several notifications of one rewrite give one or more
// complete loads, never a half one. After each load that read `data`,
// `onLoaded` runs on the loader thread (the TempData watcher uses it to sweep,
// e.g. for recordings kept back while no storage root existed).
//
// Limits: the watch covers the DataFolder itself, not its subfolders.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "manager/background_tasks.h"
#include "manager/manager_log.h"
#include "manager/settings.h"
#include "platform/result.h"
#include "platform/watch/folder_watch.h"
#include "manager/manager_locks.h"

namespace qvmanager {

class SharedNumberLists;

class GetDataTh {
public:
    struct Options {
        std::filesystem::path dataFolder;
        TaskFactories factories;
        std::function<void(const SettingsSnapshot&)> onLoaded;
    };

    GetDataTh(SettingsStore& store, SharedNumberLists& lists, ManagerLog& log, Options options);
    ~GetDataTh();  // Stop()
    GetDataTh(const GetDataTh&) = delete;
    GetDataTh& operator=(const GetDataTh&) = delete;

    // The first load (in the caller's thread), then the watch and the thread.
    // Fails only when the DataFolder cannot be watched.
    qv::Status Start();
    // Ends the watch and the thread, then stops every worker task it started.
    void Stop();

    // For tests and diagnostics.
    struct Running {
        bool billing = false, cti = false, retention = false;
    };
    Running running() const;
    int completedLoads() const { return loads_.load(); }

private:
    void Run(std::stop_token stop);
    void LoadSettings();
    void ManageTasks(const Settings& settings);
    void RequestReload();

    SettingsStore& store_;
    SharedNumberLists& lists_;
    ManagerLog& log_;
    Options options_;

    // Lock order: wakeMutex_ is a leaf (held only to read or set the flag).
    RankedMutex wakeMutex_{"SettingsWait", ManagerLock::SettingsWait};
    std::condition_variable_any wake_;
    bool reloadRequested_ = false;

    // Touched only by the loader thread (and by Start/Stop while it is not running).
    std::unique_ptr<BackgroundTask> billing_, cti_, retention_;
    std::string billingFolder_;
    struct RetentionKey {
        std::int32_t days = 0, quota = 100;
        std::string root;
        bool operator==(const RetentionKey&) const = default;
    } retentionKey_;
    bool billingOn_ = false, retentionOn_ = false, ctiCreated_ = false;
    std::atomic<bool> billingRunning_{false}, ctiRunning_{false}, retentionRunning_{false};
    std::atomic<int> loads_{0};

    std::unique_ptr<qv::platform::FolderWatch> watch_;
    std::jthread thread_;
};

}  // namespace qvmanager
