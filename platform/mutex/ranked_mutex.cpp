#include "platform/mutex/ranked_mutex.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qv::platform {

namespace {

struct HeldLock {
    const void* lock;
    const char* name;
    int rank;
};

// The ranked locks this thread holds, in the order taken.
thread_local std::vector<HeldLock> held;

}  // namespace

void LockOrder::Check(const char* name, int rank) {
#ifndef NDEBUG
    for (const HeldLock& other : held) {
        if (other.rank >= rank) {
            std::fprintf(stderr, "lock order broken: %s taken while %s is held\n", name, other.name);
            std::abort();
        }
    }
#else
    (void)name;
    (void)rank;
#endif
}

void LockOrder::Taken(const void* lock, const char* name, int rank) { held.push_back({lock, name, rank}); }

void LockOrder::Released(const void* lock) {
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (it->lock == lock) {
            held.erase(std::next(it).base());
            return;
        }
    }
}

void RankedMutex::lock() {
    LockOrder::Check(name_, rank_);
    mutex_.lock();
    LockOrder::Taken(this, name_, rank_);
}

bool RankedMutex::try_lock() {
    LockOrder::Check(name_, rank_);
    if (!mutex_.try_lock()) return false;
    LockOrder::Taken(this, name_, rank_);
    return true;
}

bool RankedMutex::try_lock_for(std::chrono::milliseconds wait) {
    LockOrder::Check(name_, rank_);
    if (!mutex_.try_lock_for(wait)) return false;
    LockOrder::Taken(this, name_, rank_);
    return true;
}

void RankedMutex::unlock() {
    LockOrder::Released(this);
    mutex_.unlock();
}

std::unique_lock<RankedMutex> Take(RankedMutex& mutex) {
    if (!mutex.bound()) return std::unique_lock<RankedMutex>(mutex);
    std::unique_lock<RankedMutex> lock(mutex, std::defer_lock);
    (void)lock.try_lock_for(*mutex.bound());
    return lock;
}

}  // namespace qv::platform
