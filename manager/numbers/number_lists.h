// SharedNumberLists: the call data the number sources learn before a
// recording arrives, kept until a mover takes it. Four groups, each in
// arrival order (index 0 the oldest):
//  - call data (billing product and CTI helper): CO, EXT, NUMBER, CALLERID,
//    incoming flag, arrival time; at most 50 after a billing addition, a CTI
//    addition first drops the oldest when more than 50 are held;
//  - D-channel data: line, EXT, NUMBER, DeviceId; the oldest is dropped first
//    when more than 50 are held;
//  - network calls, one per (start text, DeviceId, line): a repeated put
//    gives the held entries the new numbers A and B and the new direction;
//  - device numbers, by (DeviceId, line) and the time their number file was
//    written: a line's numbers wait side by side, so the recordings of a
//    manager outage each find the number written during their own call
//    (CallMatcher); a put of the same file time, or of an entry whose file
//    time is unknown, replaces the line's entry of that kind instead.
// Every addition and put is stamped with the lists' clock (arrival time and
// monotonic tick), so the writers need no clock of their own.
//
// How: one in-process timed mutex (`mutexgetnum`) guards all four groups;
// every operation is one short pass under it with a 5000 ms limit, and an
// operation that does not get the lock in time does nothing and returns
// false. Readers (the number matchers) work inside Locked(), which hands them
// the groups for one pass. Nothing sleeps or waits for another lock while
// holding it.
//
// Limits: entries no recording takes (a recording dropped before its call
// data is read, a number reported for a line that records nothing) would
// pile up for ever. Call data older than its acceptance window plus the call
// data matcher's tries can no longer be taken by any recording and is
// dropped; network calls and device numbers wait for a whole call, so each
// of those lists keeps at most kMaxWaitingEntries entries (the oldest go
// first) and none older than kMaxWaitingAge. Expired entries go at every
// addition and at every pass of the matchers (DropExpired).
//
// Crash safety (UseJournal): the entries that come from number files
// (D-channel, network calls, device numbers) are kept in a journal file as
// well (number_journal.h), so a killed manager's successor finds them again.
// A matcher takes entries for a recording through Take(): what it uses is
// held for that recording (by its TempData name) until its mover is done
// with it (Release); a recording tried again - after a store failure, or by
// the next manager after a kill - gets the same numbers, and nothing it took
// can go to another recording. An import passes the token of the file an
// entry came from (FileToken) and calls ImportedFileGone once it has deleted
// the file; a file whose token the journal holds was imported before the
// kill and is only deleted (AlreadyImported). At load, held entries of a
// recording no longer in TempData, tokens of files gone or changed, and
// expired entries (network calls and device numbers as above, D-channel
// entries a day old) are dropped. Call data are not journaled.
//
// How: every change is encoded under the lock (memory only); the file is
// written after the lock is released, as a temporary file renamed into
// place, under the journal's own mutex, the newest state winning. The writes
// of Put*, Add* and Take are done before they return, so an import deletes a
// file, and a mover stores a recording, only once the journal has what they
// did. Lock order: `mutexgetnum`, released, then the journal's mutex; never
// both at once.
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
