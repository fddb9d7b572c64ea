// SharedNumberLists: the call data the number sources learn before a
// recording arrives, kept until a mover takes it, in four groups (call data,
// D-channel data, network calls, device numbers), each oldest first; every
// addition is stamped with the lists' clock. Expired and surplus entries go
// at every addition and matcher pass (DropExpired).
// Threads: one timed mutex `mutexgetnum` guards all four groups; each call is
// one short pass under it (5000 ms limit) and returns false when the lock is
// not got in time. Readers work inside Locked(). With UseJournal the entries
// from number files are also kept in a journal (number_journal.h), written
// after `mutexgetnum` is released under the journal's own mutex: never both
// at once. Take() holds entries for one recording until Release().
// Rules, limits and crash safety: docs/numbers.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "manager/manager_locks.h"

namespace qvmanager {

struct CallDataEntry {
    std::string co, ext, number, callerId;
    std::int32_t incoming = 0;
    std::time_t arrival = 0;       // wall-clock date and time of the addition
    std::int64_t arrivalMs = 0;    // the clock's monotonic tick at the addition
};

struct DChannelEntry {
    std::int32_t line = 0;
    std::string ext, number, deviceId;
    std::int64_t addedMs = 0;    // monotonic tick of the addition (the journal's expiry)
    std::int64_t writtenMs = 0;  // when its D-channel file was written (wall clock, ms); 0 unknown
};

struct IpCallEntry {
    std::string startText, deviceId, line, numberA, numberB, direction;
    std::int64_t putMs = 0;  // monotonic tick of the last put
};

struct ZmNumberEntry {
    std::string deviceId, line, number;
    std::uint8_t incoming = 0;
    std::int64_t putMs = 0;      // monotonic tick of the last put
    std::int64_t writtenMs = 0;  // when its number file was written (wall clock, ms); 0 unknown
};

inline constexpr std::size_t kCallDataCap = 50;
inline constexpr std::size_t kMaxWaitingEntries = 1000;
inline constexpr std::size_t kMaxNetworkCalls = kMaxWaitingEntries;
inline constexpr std::int64_t kMaxWaitingAgeMs = 24LL * 3600 * 1000;
// The call data matcher accepts entries younger than 10 s at its start and
// tries for 10 s more; an older entry is of use to nobody.
inline constexpr std::int64_t kCallDataWindowMs = 10000;
inline constexpr std::int64_t kCallDataMaxAgeMs = kCallDataWindowMs + 10000;

class ManagerLog;
class NumberJournalFile;

class SharedNumberLists {
public:
    struct Groups {
        std::deque<CallDataEntry> callData;
        std::deque<DChannelEntry> dchannel;
        std::deque<IpCallEntry> ipCalls;
        std::deque<ZmNumberEntry> zmNumbers;
    };

    explicit SharedNumberLists(std::chrono::milliseconds lockLimit = std::chrono::milliseconds(5000),
                               qv::platform::Clock* clock = nullptr);
    ~SharedNumberLists();

    // The lists stamp `arrival` and `arrivalMs` (`putMs`, `addedMs`) themselves.
    // `fromFile`: the FileToken of the number file the entry was read from.
    bool AddCallDataBilling(CallDataEntry entry);
    bool AddCallDataCti(CallDataEntry entry);
    bool ClearCallData();
    bool AddDChannel(DChannelEntry entry, const std::string& fromFile = {});
    bool PutNetworkCall(const IpCallEntry& entry, const std::string& fromFile = {});
    bool PutDeviceNumber(const ZmNumberEntry& entry, const std::string& fromFile = {});

    // True when the file of `token` was imported already (before a restart);
    // its entry is in the lists (or was taken), the file is only to be deleted.
    bool AlreadyImported(const std::string& token);
    // The import deleted (or no longer has) the file of `token`.
    void ImportedFileGone(const std::string& token);

    // Runs `pass` on the groups under the lock; false (and no call) when the
    // lock was not obtained in time.
    bool Locked(const std::function<void(Groups&)>& pass);
    // The same for a matcher working for the recording `rawName`: `held` is
    // what that recording took before (empty the first time); what the pass
    // moves into it stays the recording's until Release. An empty `rawName`
    // (no recording file) holds nothing: `held` is discarded after the pass.
    bool Take(const std::string& rawName, const std::function<void(Groups& pending, Groups& held)>& pass);
    // The recording's mover is done with it: what it held goes.
    void Release(const std::string& rawName);

    // What UseJournal found.
    struct JournalLoad {
        bool read = false;        // a journal was there and valid
        std::string problem;      // why a journal that was there was ignored
        std::size_t entries = 0;  // pending entries restored
        std::size_t held = 0;     // recordings whose taken entries were restored
    };
    // From now on keeps the file-borne entries in the journal `file` (flushed
    // to disk before the rename when `durable`), after loading what it holds
    // in front of what the lists have: held entries of recordings for which
    // `recordingWaits(rawName)` is false are dropped. A missing file is an
    // empty journal; a corrupt or truncated one is reported and ignored.
    // Write failures go to `log` (once until a write succeeds). Loads only
    // the first time it is called; later calls only write.
    JournalLoad UseJournal(const std::filesystem::path& file, bool durable,
                           const std::function<bool(const std::string& rawName)>& recordingWaits, ManagerLog* log);

    // Removes the expired entries (see Limits); for use inside Locked().
    static void DropExpired(Groups& groups, std::int64_t nowMs);

    qv::platform::Clock& clock() const { return *clock_; }

private:
    void Stamp(CallDataEntry& entry) const;
    void NoteImported(const std::string& token);  // under the lock
    // Runs `pass` under the lock and, when the journaled state changed,
    // writes the journal before returning.
    bool Change(const std::function<void()>& pass);
    // The journaled state encoded under the lock, to be written after it.
    struct JournalWrite {
        std::shared_ptr<NumberJournalFile> file;
        std::uint64_t sequence = 0;
        std::string body;
    };
    // Empty when there is no journal or nothing journaled changed.
    std::optional<JournalWrite> JournalChange();
    static void WriteJournal(const std::optional<JournalWrite>& change);

    std::chrono::milliseconds lockLimit_;
    qv::platform::Clock* clock_;
    RankedMutex mutexgetnum_{"mutexgetnum", ManagerLock::MutexGetNum};
    Groups groups_;
    std::map<std::string, Groups> held_;      // by recording (TempData name)
    std::vector<std::string> importedFiles_;  // tokens of files put but not yet deleted
    // Journal (null: none); body_ and sequence_ under mutexgetnum_.
    std::shared_ptr<NumberJournalFile> journal_;
    std::string body_;
    std::uint64_t sequence_ = 0;
};

using HeldEntries = std::map<std::string, SharedNumberLists::Groups>;

}  // namespace qvmanager
