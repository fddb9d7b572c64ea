// QVManager's locks: every lock of the manager has a rank here, its place in
// the manager's one lock order. A thread takes locks only in rising rank;
// RankedMutex (and a ranked NamedMutex) checks it in the debug build and
// aborts with both names when the order is broken. Two locks of one rank are
// never held together.
//
// The order, lowest rank first (who owns each lock in brackets):
//   one piece of work at a time, held around the work:
//     CtiHandling      one CtiEventFile (CtiTh)
//     IpNumberRead     one IpCallDataFile, the watch or the sweep (IpNumberTh)
//     SpoolRound       one delivery round of the spooled rows (ServerSpool)
//   the locks shared with the other programs (flock, NamedMutex):
//     mutexconv        a conversion or a deletion in the storage folders
//     muaddtofile      a line added to a CallInfoFile
//   the number lists:
//     mutexgetnum      the four number groups (SharedNumberLists); released
//                      before the journal's lock is taken
//   leaves, each taken alone or innermost: TempDataQueue, MoverQueue,
//   CallRowQueue, SpoolRows, SpoolWait, RetentionWait, SettingsWait,
//   TolvamirState, IpNumberWatch, PartSweep, NumberJournal and, innermost of
//   all, LogOnce (a log line may be written under any other lock).
// No lock is held during a database round trip, a conversion or a sleep.
#pragma once

#include "platform/mutex/ranked_mutex.h"

namespace qvmanager {

using qv::platform::RankedMutex;

enum class ManagerLock {
    CtiHandling = 10,
    IpNumberRead,
    SpoolRound,
    MutexConv = 20,  // mutexconv
    MuAddToFile,     // muaddtofile
    MutexGetNum = 30,  // mutexgetnum
    TempDataQueue = 40,
    MoverQueue,
    CallRowQueue,
    SpoolRows,
    SpoolWait,
    RetentionWait,
    SettingsWait,
    TolvamirState,
    IpNumberWatch,
    PartSweep,
    NumberJournal,
    LogOnce,
};

}  // namespace qvmanager
