// CtiTh: the record manager's import of D-channel and CTI events. It watches
// the capture service's folder (close-write and moved-to only, so a file is
// read once it is whole) and takes exactly two kinds of names:
//  - DChannelFiles `dch<DeviceId><n>` (written by the capture service for
//    the call set-ups decoded on a ZSX trunk): each becomes a D-channel entry
//    of the shared number lists and a `DCh.log` line of three 20-character
//    columns (EXT, line, NUMBER);
//  - CtiEventFiles whose name is an event word followed by digits only
//    (`cal7`, `changedat12`, `del0`, `cha3`, `sta9`; written by the CTI
//    helper): fed to the pairing state machine (cti_pairing.h), whose
//    published calls become call data entries and, with the settings' log
//    switch on, `QVCti.log` lines of six 20-character columns.
// Both are regular files read whole and then deleted (a DChannelFile once
// its entry is in the lists and their journal; one the journal names as
// imported before a restart is only deleted). A file that cannot be
// read is logged and left for its next change; other names are not touched.
//
// Files already there when the watch starts, or after the kernel's event
// queue overflowed, are taken in name order.
// The watch's own thread runs the handling: events of one folder are taken
// in the order the kernel reported them, and the pairing state is that
// thread's alone. Started by the first successful settings load, stopped
// only when the program ends.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "manager/background_tasks.h"
#include "manager/manager_log.h"
#include "manager/numbers/cti_pairing.h"
#include "manager/numbers/number_lists.h"
#include "manager/settings.h"
#include "platform/clock/clock.h"
#include "platform/watch/folder_watch.h"
#include "manager/manager_locks.h"

namespace qvmanager::cti {

struct CtiThOptions {
    std::filesystem::path serviceFolder;  // watched: QVService/
    std::filesystem::path dataFolder;     // DCh.log, QVCti.log
    SharedNumberLists* lists = nullptr;   // required
    SettingsStore* settings = nullptr;    // required: the log switch
    ManagerLog* log = nullptr;            // required
    qv::platform::Clock* clock = nullptr; // null: the real clock
};

class CtiTh final : public BackgroundTask {
public:
    // Starts the watch; a folder that cannot be watched is logged and the
    // task runs without it.
    explicit CtiTh(CtiThOptions options);
    ~CtiTh() override;

    // One change record of the watch: the file name in the watched folder.
    void HandleCtiFile(const std::string& name);

private:
    // Takes every file of the folder that is ours: at start and after the
    // kernel's queue overflowed.
    void Sweep();
    // A regular file of the watched folder read whole; a read failure is
    // logged and the file left for its next change.
    std::optional<std::string> ReadEventFile(const std::string& name);
    void ImportDChannelFile(const std::string& name);
    void ImportCtiEventFile(const std::string& name, qv::CtiEventKind kind);
    void Publish(const PublishedCall& call);

    CtiThOptions options_;
    qv::platform::Clock& clock_;
    RankedMutex handling_{"CtiHandling", ManagerLock::CtiHandling};  // the watch thread, and tests calling HandleCtiFile
    CtiPairing pairing_;
    std::unique_ptr<qv::platform::FolderWatch> watch_;
};

// True for an event word followed by one or more digits; `kind` is set.
bool IsCtiEventFileName(const std::string& name, qv::CtiEventKind& kind);

// A line of 20-character blank-padded (and cut) columns, CR LF ended.
std::string CtiLogColumns(std::initializer_list<std::string> columns);

}  // namespace qvmanager::cti
