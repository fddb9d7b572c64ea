#include "server/console/ranked_mutex.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qvhttp {

namespace {

// The locks this thread holds, in the order taken.
thread_local std::vector<const RankedMutex*> held;

}  // namespace

void RankedMutex::CheckOrder() const {
#ifndef NDEBUG
    for (const RankedMutex* other : held) {
        if (other->rank() >= rank_) {
            std::fprintf(stderr, "qvhttp: lock order broken: %s taken while %s is held\n", name_, other->name());
            std::abort();
        }
    }
#endif
}

void RankedMutex::NoteTaken() { held.push_back(this); }

void RankedMutex::NoteReleased() {
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (*it == this) {
            held.erase(std::next(it).base());
            return;
        }
    }
}

void RankedMutex::lock() {
    CheckOrder();
    mutex_.lock();
    NoteTaken();
}

bool RankedMutex::try_lock() {
    CheckOrder();
    if (!mutex_.try_lock()) return false;
    NoteTaken();
    return true;
}

bool RankedMutex::try_lock_for(std::chrono::milliseconds wait) {
    CheckOrder();
    if (!mutex_.try_lock_for(wait)) return false;
    NoteTaken();
    return true;
}

void RankedMutex::unlock() {
    NoteReleased();
    mutex_.unlock();
}

std::unique_lock<RankedMutex> Take(RankedMutex& mutex) {
    if (!mutex.bound()) return std::unique_lock<RankedMutex>(mutex);
    std::unique_lock<RankedMutex> lock(mutex, std::defer_lock);
    (void)lock.try_lock_for(*mutex.bound());
    return lock;
}

}  // namespace qvhttp
