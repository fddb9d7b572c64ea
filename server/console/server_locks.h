// QVHttp's locks: each with its rank in the server's one lock order and its
// wait bound. A thread takes locks only in rising rank (RankedMutex checks it
// in the debug build).
//
// The order (lowest rank is taken first):
//   WebHandlerLock   (waits up to 10000 ms)  the whole web request handler
//   CtiListLock      (waits up to  5000 ms)  CtiCallList
//   SaveSettings     (no limit)              one general-settings save at a time
//   ServerDataLock   (no limit)              users, general settings, SQL
//                                            settings, `data` saves, record
//                                            database work, OnlineLineList,
//                                            WebLineList
//   LineEventMutex   (no limit)              line busy/free/ring pushes, RingList
//   ListenersLock    (no limit)              ListenerList
//   ConsoleRegistryLock (waits up to 5000 ms) the ConsoleRegistry and `ondata`
// ConsoleRegistryLock is the innermost of the shared locks: it is held only
// to read or change the registry and to write `ondata`, never while anything
// is sent. After it come the leaves, each taken alone or innermost: the
// files shared with the other programs (muaddtofile, mutexconv), then the
// queues and states of single units (PushQueue, ConsoleWorkers, CtiQueue,
// DataQueue, IpNumberQueue, Blinkers, BlinkWait, LineScanQueue,
// LoginAttempts, CtiHelper, ListenWrites, TempDataSubscribers).
//
// No lock is held while a request reads from or writes to a socket, nor while
// a thread sleeps: handlers read their fields first, take the lock, copy or
// change what they need, release it, and only then send.
#pragma once

#include "platform/mutex/ranked_mutex.h"

namespace qvhttp {

using qv::platform::RankedMutex;
using qv::platform::Take;

enum class LockRank {
    WebHandler = 10,
    CtiList = 20,
    SaveSettings = 25,
    ServerData = 30,
    LineEvent = 40,
    Listeners = 50,
    ConsoleRegistry = 60,
    MuAddToFile = 65,  // muaddtofile
    MutexConv,         // mutexconv
    PushQueue = 70,
    ConsoleWorkers,
    CtiQueue,
    DataQueue,
    IpNumberQueue,
    Blinkers,
    BlinkWait,
    LineScanQueue,
    LoginAttempts,
    CtiHelper,
    ListenWrites,
    TempDataSubscribers,  // TempDataWatch's subscribers, never held while a callback runs
};

}  // namespace qvhttp
