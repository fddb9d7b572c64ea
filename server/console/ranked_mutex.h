// The server's locks, each with its place in one lock order and its wait
// bound. A thread takes locks only in rising rank; the debug build checks this
// on every lock and aborts with both names when a thread breaks the order, so
// a deadlock cannot slip in unnoticed.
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

#include <chrono>
#include <mutex>
#include <optional>

namespace qvhttp {

enum class LockRank {
    WebHandler = 1,
    CtiList = 2,
    ServerData = 3,
    LineEvent = 4,
    Listeners = 5,
    ConsoleRegistry = 6,
};

class RankedMutex {
public:
    using Bound = std::optional<std::chrono::milliseconds>;  // nullopt: wait without limit

    RankedMutex(const char* name, LockRank rank, Bound bound) : name_(name), rank_(rank), bound_(bound) {}
    RankedMutex(const RankedMutex&) = delete;
    RankedMutex& operator=(const RankedMutex&) = delete;

    // Lockable / TimedLockable, so std::unique_lock and std::scoped_lock work.
    void lock();
    bool try_lock();
    bool try_lock_for(std::chrono::milliseconds wait);
    void unlock();

    const char* name() const { return name_; }
    LockRank rank() const { return rank_; }
    Bound bound() const { return bound_; }

private:
    void CheckOrder() const;
    void NoteTaken();
    void NoteReleased();

    const char* name_;
    LockRank rank_;
    Bound bound_;
    std::timed_mutex mutex_;
};

// Takes `mutex` waiting its bound (without limit when it has none). Check
// owns_lock(): a bounded wait that ran out returns a lock that is not held,
// and the caller drops the step it wanted the lock for.
std::unique_lock<RankedMutex> Take(RankedMutex& mutex);

}  // namespace qvhttp
