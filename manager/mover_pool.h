// MoverPool: a fixed number of named mover threads fed by one bounded queue
// of recordings. A recording is queued or being moved at most once at a time
// (keyed by its TempData name), so two movers never work on one file.
//
// How: Submit() waits while the queue is full (the TempData watcher's own
// thread is the only producer, so waiting there holds nobody else up) and
// refuses a name already queued or in work. Workers take jobs in order and
// call the handler outside the pool's lock. Stop() lets each worker finish
// the recording in hand; queued ones are dropped (they are still in TempData
// and the next start's sweep stores them).
//
// A mover that has to wait a long time for something outside (the call
// data matcher waits up to 10 s for late call data) opens a MoverWait: while
// it is open the recording does not count against the pool's size, so
// another recording can be moved meanwhile. The pool starts an extra worker
// thread when no idle one can take the next recording (at most
// kMaxWaitingMovers beyond the configured number); extra workers stay for
// later waits. At most `workers` recordings are moved at a time, not
// counting the waiting ones.
//
// Lock order: mutex_ is a leaf; the handler runs without it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "manager/recording_mover.h"
#include "manager/manager_locks.h"

namespace qvmanager {

inline constexpr std::size_t kMaxWaitingMovers = 1024;

// Marks the calling mover as waiting for as long as it exists; does nothing
// outside a pool's worker thread.
class MoverWait {
public:
    MoverWait();
    ~MoverWait();
    MoverWait(const MoverWait&) = delete;
    MoverWait& operator=(const MoverWait&) = delete;

private:
    class MoverPool* pool_;
};

class MoverPool {
public:
    using Handler = std::function<void(const MoverJob&)>;
    enum class SubmitResult { Queued, Duplicate, Stopped };

    MoverPool(std::size_t workers, std::size_t queueCapacity, Handler handler);
    ~MoverPool();  // Stop()
    MoverPool(const MoverPool&) = delete;
    MoverPool& operator=(const MoverPool&) = delete;

    // Waits for room; gives up with Stopped when `stop` is requested or the pool stops.
    SubmitResult Submit(MoverJob job, std::stop_token stop = {});
    bool Busy(const std::string& rawName) const;
    // Waits until nothing is queued or in work (for tests and benchmarks).
    void WaitIdle();
    void Stop();

    // Worker threads started so far (for tests).
    std::size_t threads() const;

private:
    friend class MoverWait;
    void BeginWait();
    void EndWait();
    // Starts workers while the recordings that could be moved now outnumber
    // the workers free to take them. Called with mutex_ held.
    void StartWorkersIfNeeded();
    void StartWorker();
    void Work(std::stop_token stop, std::size_t index);

    const std::size_t size_;
    const std::size_t capacity_;
    Handler handler_;
    mutable RankedMutex mutex_{"MoverQueue", ManagerLock::MoverQueue};
    std::condition_variable_any changed_;
    std::deque<MoverJob> queue_;
    std::unordered_set<std::string> inFlight_;  // queued or in work
    bool stopping_ = false;
    std::size_t moving_ = 0;    // recordings in work, not counting waiting ones
    std::size_t idle_ = 0;      // workers waiting for a recording
    std::size_t starting_ = 0;  // workers started but not yet waiting
    std::vector<std::jthread> workers_;
};

}  // namespace qvmanager
