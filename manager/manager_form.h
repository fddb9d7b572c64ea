// TForm1, the record manager's main object: owns the state its threads share
// (settings snapshots, the pending call data lists, the log, the CallInfoFile
// counter) and the threads themselves, and starts them in order: the
// pending numbers' journal (PendingNumbers.jnl in the DataFolder) loaded, the
// settings loader GetDataTh (its first load done before anything else; it
// starts the D-channel and CTI import), the device number files import (both
// imports have read the number files already waiting when they return), then
// the TempData watcher ServiceTh, which feeds the mover pool. Stop() ends the
// imports, the watcher and the loader, then the pool; each mover finishes the
// recording in hand, and what is still queued stays in TempData for the next
// start.
//
// Lock order (no thread holds two of these at once, except as listed):
// a mover takes `mutexconv` (cross-process) and, separately, `muaddtofile`;
// `mutexgetnum` is taken alone (the number journal's mutex only after it is
// released); the pools' and watchers' own mutexes are
// leaves.
#pragma once

#include <filesystem>
#include <memory>

#include "manager/background_tasks.h"
#include "manager/call_info_writer.h"
#include "manager/manager_log.h"
#include "manager/mover_hooks.h"
#include "manager/mover_pool.h"
#include "manager/numbers/number_lists.h"
#include "manager/record_store.h"
#include "manager/recording_mover.h"
#include "manager/settings.h"
#include "manager/settings_loader.h"
#include "manager/target_format_converter.h"
#include "manager/tempdata_watcher.h"
#include "platform/result.h"

namespace qvmanager {

struct ManagerOptions {
    std::filesystem::path dataFolder;   // QVManager/, the DataFolder
    std::filesystem::path lockFolder;   // the installation's .locks
    std::size_t movers = 16;
    std::size_t moverQueue = 1024;
    std::chrono::milliseconds sweepInterval = std::chrono::seconds(60);
    bool durableStores = true;
    TaskFactories tasks;
    SharedNumberLists* numberLists = nullptr;  // the lists the matcher and the imports share;
                                               // null: the form's own
    MoverHooks hooks;                   // null members: the defaults (conversion to the
                                        // target formats, no call data, no rows)
};

class TForm1 {
public:
    explicit TForm1(ManagerOptions options);
    ~TForm1();  // Stop()
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The start-up; fails only when TempData or the DataFolder cannot be watched.
    qv::Status FormCreate();
    void Stop();

    SettingsStore& settings() { return settings_; }
    SharedNumberLists& numberLists() { return numberLists_; }
    ManagerLog& log() { return log_; }

private:
    // Restores the pending numbers of the journal in the DataFolder and keeps it from now on.
    void LoadNumberJournal();

    ManagerOptions options_;
    SettingsStore settings_;
    SharedNumberLists ownLists_;
    SharedNumberLists& numberLists_;
    ManagerLog log_;
    RecordStore store_;
    CallInfoWriter callInfo_;
    NoNumberMatcher noMatcher_;
    NoRecordSink noSink_;
    TargetFormatConverter converter_{log_};
    MoveFileTh mover_;
    std::unique_ptr<MoverPool> pool_;
    std::unique_ptr<ServiceTh> watcher_;
    std::unique_ptr<GetDataTh> loader_;
    std::unique_ptr<BackgroundTask> ipNumbers_;
};

}  // namespace qvmanager
