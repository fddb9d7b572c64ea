// TolvamirTh, the billing import (number source 1): follows the billing
// product's folder and turns its newest calls into pending call data.
//  - Calls.dbf: on each change the newest records (at most 10 per change,
//    newest first) down to the last one seen before are added to the call
//    data; the last one seen (LastRecordKey) is primed from the newest record
//    at start and never published. Records are located from the dBase header
//    (count, header and record length); a table whose record length is not
//    150 is logged once and not read; deleted records are skipped (but their
//    key still ends the walk); a record the header counts but whose bytes are
//    not all written yet is left for the next change, when it is complete.
//  - SwitchPoll01.log: on each change the call in its last 200 bytes (CO and
//    EXT, see ParseSwitchPollTail) is added and logged.
// Both names are matched without regard to case, in the folder itself only.
//
// How: one thread checks the size and modification time of both files every
// second (shares on other machines do not report their writes through
// inotify) and at once when a FolderWatch on the folder reports a write or
// a rename into place; a file counts as changed when either differs from
// what was last handled, so one write handled by both ways is read once.
// The lists' lock is taken for one addition at a time, with no file open.
// The start line " Старт TolvamirTh " is logged once LastRecordKey is primed
// and the folder watched. Stopping (destruction) ends the wait at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "manager/background_tasks.h"
#include "manager/manager_log.h"
#include "manager/numbers/calls_dbf.h"
#include "manager/numbers/number_lists.h"
#include "platform/watch/folder_watch.h"
#include "manager/manager_locks.h"

namespace qvmanager {

inline constexpr int kBillingRecordsPerChange = 10;
inline constexpr std::size_t kSwitchPollTail = 200;

class TolvamirTh final : public BackgroundTask {
public:
    TolvamirTh(std::filesystem::path billingFolder, SharedNumberLists& lists, ManagerLog& log,
               std::chrono::milliseconds pollInterval = std::chrono::seconds(1));
    ~TolvamirTh() override;

    // Handled changes so far (for tests).
    int passes() const;

    // One pass over Calls.dbf: up to `count` new records, published or only
    // remembered as seen.
    void ReadCallsDbf(const std::filesystem::path& file, int count, bool publish);
    void ReadSwitchPollLog(const std::filesystem::path& file);

private:
    struct Seen {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified{};
        bool operator==(const Seen&) const = default;
    };
    void Run(std::stop_token stop);
    // The folder's file whose name equals `name` without regard to case.
    std::optional<std::filesystem::path> Find(std::string_view name) const;
    bool Changed(const std::optional<std::filesystem::path>& file, std::optional<Seen>& last) const;

    const std::filesystem::path folder_;
    SharedNumberLists& lists_;
    ManagerLog& log_;
    const std::chrono::milliseconds pollInterval_;
    std::optional<CallsRecordKey> lastRecordKey_;  // the thread's own
    std::optional<Seen> callsSeen_, pollSeen_;

    mutable RankedMutex mutex_{"TolvamirState", ManagerLock::TolvamirState};  // guards notified_ and passes_ (a leaf)
    std::condition_variable_any wake_;
    bool notified_ = false;
    int passes_ = 0;
    std::unique_ptr<qv::platform::FolderWatch> watch_;
    std::jthread thread_;
};

// Starts a TolvamirTh on the billing folder of the settings it is given.
TaskFactory BillingTaskFactory(SharedNumberLists& lists, ManagerLog& log,
                               std::chrono::milliseconds pollInterval = std::chrono::seconds(1));

}  // namespace qvmanager
