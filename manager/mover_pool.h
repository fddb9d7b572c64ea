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

namespace qvmanager {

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

private:
    void Work(std::stop_token stop, std::size_t index);

    const std::size_t capacity_;
    Handler handler_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<MoverJob> queue_;
    std::unordered_set<std::string> inFlight_;  // queued or in work
    bool stopping_ = false;
    std::vector<std::jthread> workers_;
};

}  // namespace qvmanager
