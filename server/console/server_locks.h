// QVHttp's locks: each with its rank in the server's one lock order and its
// wait bound. A thread takes locks only in rising rank (RankedMutex checks it
// in the debug build).
//
// The order (lowest rank is taken first):
//   1 WebHandlerLock   (waits up to 10000 ms)  the whole web request handler
//   2 CtiListLock      (waits up to  5000 ms)  CtiCallList
//   3 ServerDataLock   (no limit)              users, general settings, SQL
//                                              settings, `data` saves, record
//                                              database work, OnlineLineList,
//                                              WebLineList
//   4 LineEventMutex   (no limit)              line busy/free/ring pushes, RingList
//   5 ListenersLock    (no limit)              ListenerList
//   6 ConsoleRegistryLock (waits up to 5000 ms) the ConsoleRegistry and `ondata`
// ConsoleRegistryLock is the innermost: it is held only to read or change the
// registry and to write `ondata`, never while anything is sent, and no other
// lock is taken while it is held.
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
    WebHandler = 1,
    CtiList = 2,
    ServerData = 3,
    LineEvent = 4,
    Listeners = 5,
    ConsoleRegistry = 6,
};

}  // namespace qvhttp
