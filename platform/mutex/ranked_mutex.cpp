#include "platform/mutex/ranked_mutex.h"

#include <cstdio>
#include <cstdlib>

namespace qv::platform {

#ifndef NDEBUG
namespace {

struct HeldLock {
    const void* lock;
    const char* name;
    int rank;
};

// The ranked locks this thread holds, in the order taken. A plain array, not
// a vector: locks are still taken by objects destroyed at exit, after this
// thread's thread_local objects with destructors are gone. A thread holds
// far fewer locks than this at once; any beyond it go unrecorded.
constexpr int kMaxHeld = 32;
thread_local HeldLock held[kMaxHeld];
thread_local int heldCount = 0;

}  // namespace
#endif

void LockOrder::Check(const char* name, int rank) {
#ifndef NDEBUG
    for (int i = 0; i < heldCount; ++i) {
        const HeldLock& other = held[i];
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

// The record is kept only where it is checked: a release build takes its
// locks without it.
void LockOrder::Taken(const void* lock, const char* name, int rank) {
#ifndef NDEBUG
    if (heldCount < kMaxHeld) held[heldCount++] = {lock, name, rank};
#else
    (void)lock;
    (void)name;
    (void)rank;
#endif
}

void LockOrder::Released(const void* lock) {
#ifndef NDEBUG
    for (int i = heldCount - 1; i >= 0; --i) {
        if (held[i].lock == lock) {
            for (int j = i + 1; j < heldCount; ++j) held[j - 1] = held[j];
            --heldCount;
            return;
        }
    }
#else
    (void)lock;
#endif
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
