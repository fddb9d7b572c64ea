#include "platform/mutex/ranked_mutex.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

TEST(RankedMutex, LocksInRisingRankAreTaken) {
    RankedMutex outer("Outer", 3);
    RankedMutex inner("Inner", 6, 5000ms);
    std::unique_lock a(outer);
    auto b = Take(inner);
    EXPECT_TRUE(b.owns_lock());
}

TEST(RankedMutex, ABoundedWaitThatRunsOutReturnsAnUnheldLock) {
    RankedMutex lock("Inner", 6, 100ms);
    std::unique_lock held(lock);
    bool owned = true;
    std::jthread other([&] { owned = Take(lock).owns_lock(); });
    other.join();
    EXPECT_FALSE(owned);
}

TEST(RankedMutex, AReleasedLockNoLongerCountsForTheOrder) {
    RankedMutex outer("Outer", 1);
    RankedMutex inner("Inner", 2);
    { std::lock_guard b(inner); }
    std::lock_guard a(outer);
    std::lock_guard b(inner);
    SUCCEED();
}

TEST(RankedMutex, AConditionWaitReleasesAndRetakesTheLock) {
    RankedMutex outer("Outer", 1);
    RankedMutex inner("Inner", 2);
    std::condition_variable_any wake;
    bool ready = false;
    std::jthread other([&] {
        std::lock_guard a(outer);
        std::lock_guard b(inner);
        ready = true;
        wake.notify_all();
    });
    std::unique_lock a(outer, std::defer_lock);
    {
        std::unique_lock b(inner);
        // Waits under the inner lock only; the other thread takes both.
        EXPECT_TRUE(wake.wait_for(b, 30s, [&] { return ready; }));
    }
    other.join();
    a.lock();  // nothing of the inner lock's is left on this thread
    EXPECT_TRUE(a.owns_lock());
}

// An object destroyed at exit, after this thread's thread_local objects.
struct LocksAtExit {
    RankedMutex lock{"AtExit", 1};
    ~LocksAtExit() { std::lock_guard held(lock); }
};

TEST(RankedMutexDeathTest, ALockTakenByAStaticObjectAtExitIsSafe) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static LocksAtExit last;
            { std::lock_guard held(last.lock); }
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

#ifndef NDEBUG
TEST(RankedMutexDeathTest, TakingALowerRankWhileHoldingAHigherOneAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            RankedMutex outer("Outer", 3);
            RankedMutex inner("Inner", 6, 5000ms);
            std::unique_lock a(inner);
            std::unique_lock b(outer);
        },
        "lock order broken: Outer taken while Inner is held");
}

TEST(RankedMutexDeathTest, TwoLocksOfOneRankAreNeverHeldTogether) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            RankedMutex first("FirstLeaf", 9);
            RankedMutex second("SecondLeaf", 9);
            std::lock_guard a(first);
            std::lock_guard b(second);
        },
        "lock order broken: SecondLeaf taken while FirstLeaf is held");
}

TEST(RankedMutexDeathTest, AnotherKindOfLockTakesItsPlaceThroughLockOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            RankedMutex inner("Inner", 6);
            std::lock_guard a(inner);
            LockOrder::Check("NamedOuter", 2);
        },
        "lock order broken: NamedOuter taken while Inner is held");
}
#endif

}  // namespace
}  // namespace qv::platform
