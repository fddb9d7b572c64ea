// RankedMutex: a mutex with a name and a rank, the rank being its place in
// its program's one lock order. A thread takes locks only in rising rank; the
// debug build checks this on every lock and aborts with both names when a
// thread breaks the order, so a deadlock cannot slip in unnoticed. Each
// program writes its ranks and the order once, beside the part that owns its
// locks. Two locks of one rank are never held together (leaves share a rank).
//
// A lock of another kind (a NamedMutex) takes its place in the same order
// through LockOrder. Every mutex may have a wait bound; Take honours it.
//
// Limits: the check is per thread and knows only ranked locks; a lock taken
// on one thread and released on another is not supported.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <type_traits>

namespace qv::platform {

// The per-thread record of ranked locks held, for any lock kind.
namespace LockOrder {
// Before a wait for `lock`: aborts (debug build) when this thread holds a
// lock whose rank is not below `rank`.
void Check(const char* name, int rank);
// `lock` is now held by this thread / released by it.
void Taken(const void* lock, const char* name, int rank);
void Released(const void* lock);
}  // namespace LockOrder

// The shared logging's own locks rank after every program's: a line may be
// logged under any lock, and nothing is taken under these.
inline constexpr int kLogLimitRank = 1'000'000;  // a log's repeat limiter
inline constexpr int kLogRotationRank = 1'000'001;  // one rotation of a log file at a time
// A platform unit's own state (a device's calls, a receive ring, a capture's
// injection): innermost of all; no log line is written and no callback runs
// under it.
inline constexpr int kPlatformLeafRank = 2'000'000;

class RankedMutex {
public:
    using Bound = std::optional<std::chrono::milliseconds>;  // nullopt: wait without limit

    RankedMutex(const char* name, int rank, Bound bound = std::nullopt) : name_(name), rank_(rank), bound_(bound) {}
    // A program's rank enum stands for its number.
    template <class Rank>
        requires std::is_enum_v<Rank>
    RankedMutex(const char* name, Rank rank, Bound bound = std::nullopt)
        : RankedMutex(name, static_cast<int>(rank), bound) {}
    RankedMutex(const RankedMutex&) = delete;
    RankedMutex& operator=(const RankedMutex&) = delete;

    // Lockable / TimedLockable, so std::unique_lock, std::scoped_lock and
    // std::condition_variable_any work.
    void lock();
    bool try_lock();
    bool try_lock_for(std::chrono::milliseconds wait);
    void unlock();

    const char* name() const { return name_; }
    int rank() const { return rank_; }
    Bound bound() const { return bound_; }

private:
    const char* name_;
    int rank_;
    Bound bound_;
    std::timed_mutex mutex_;
};

// Takes `mutex` waiting its bound (without limit when it has none). Check
// owns_lock(): a bounded wait that ran out returns a lock that is not held,
// and the caller drops the step it wanted the lock for.
std::unique_lock<RankedMutex> Take(RankedMutex& mutex);

}  // namespace qv::platform
