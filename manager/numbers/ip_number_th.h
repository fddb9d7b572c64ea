// IpNumberTh, the device number files import: watches the capture service's
// own folder (QVService) for the event files that report numbers and keeps
// each one as a pending entry of SharedNumberLists:
//  - "ipcalldatas<0..99>" (IpCallDataFile, 107 bytes): one network call,
//    put into the network calls;
//  - "numberzm<DeviceId><line><0..99>" (NumberEventFile): the number found
//    on one analogue line, put into the device numbers.
// Only those exact names are taken; every other file of the folder is left
// alone. A file is read whole when it is closed after writing or renamed
// into place (writers rename complete files into place), then deleted once
// its entry is in the lists and their journal (a file the journal names as
// imported before a restart is only deleted; see SharedNumberLists). A
// file whose content is incomplete or not of its kind is deleted as well and
// logged (it cannot become complete: its writer never touches it again).
// Each device number keeps the time its file was written, by which the
// recordings of the line are matched (CallMatcher). Files already there at
// start, or after the kernel lost changes, are taken by a sweep of the
// folder in the order they were written (OrderAsWritten). The constructor returns only after the first
// sweep, so the numbers of the files that waited for a (re)started manager
// are in the lists before its movers store the first waiting recording.
//
// How: a FolderWatch thread does the reading; the lists' lock is taken for
// one put, with no file open. When the folder cannot be watched (missing)
// the import logs it once and tries again every few seconds until stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manager/background_tasks.h"
#include "manager/manager_log.h"
#include "manager/numbers/number_lists.h"
#include "platform/watch/folder_watch.h"
#include "manager/manager_locks.h"

namespace qvmanager {

struct SweptFile {
    std::filesystem::file_time_type written;
    std::string name;
};
// Orders the files of a sweep as they were written: by modification time,
// then, for files of one time, by the counter of their writer family in its
// wrapping sequence (99 before 0).
void OrderAsWritten(std::vector<SweptFile>& files);

class IpNumberTh final : public BackgroundTask {
public:
    IpNumberTh(std::filesystem::path serviceFolder, SharedNumberLists& lists, ManagerLog& log,
               std::chrono::milliseconds watchRetry = std::chrono::seconds(5));
    ~IpNumberTh() override;

    // Takes one file of the folder by name (what a change record brings).
    void ReadNumberFile(const std::string& name);
    // Every matching file of the folder, in the order they were written.
    void Sweep();

    bool watching() const;

private:
    // Starts the watch and sweeps; false (logged once) when the folder cannot be watched.
    bool StartWatch();
    void RetryWatch(std::stop_token stop);

    std::filesystem::path folder_;
    SharedNumberLists& lists_;
    ManagerLog& log_;
    std::chrono::milliseconds watchRetry_;
    RankedMutex readMutex_{"IpNumberRead", ManagerLock::IpNumberRead};  // one file at a time (the watch and the sweep); taken before mutex_
    mutable RankedMutex mutex_{"IpNumberWatch", ManagerLock::IpNumberWatch};  // guards watch_ (a leaf)
    std::condition_variable_any wake_;
    std::unique_ptr<qv::platform::FolderWatch> watch_;
    std::jthread thread_;
};

// Starts an IpNumberTh on `serviceFolder`.
TaskFactory IpNumberTaskFactory(std::filesystem::path serviceFolder, SharedNumberLists& lists, ManagerLog& log);

}  // namespace qvmanager
