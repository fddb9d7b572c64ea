#include "server/console/ranked_mutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvhttp {
namespace {

using namespace std::chrono_literals;

TEST(RankedMutex, LocksInRisingRankAreTaken) {
    RankedMutex data("ServerDataLock", LockRank::ServerData, std::nullopt);
    RankedMutex registry("ConsoleRegistryLock", LockRank::ConsoleRegistry, 5000ms);
    std::unique_lock a(data);
    auto b = Take(registry);
    EXPECT_TRUE(b.owns_lock());
}

TEST(RankedMutex, ABoundedWaitThatRunsOutReturnsAnUnheldLock) {
    RankedMutex registry("ConsoleRegistryLock", LockRank::ConsoleRegistry, 100ms);
    std::unique_lock held(registry);
    bool owned = true;
    std::jthread other([&] { owned = Take(registry).owns_lock(); });
    other.join();
    EXPECT_FALSE(owned);
}

#ifndef NDEBUG
TEST(RankedMutexDeathTest, TakingALowerRankWhileHoldingAHigherOneAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            RankedMutex data("ServerDataLock", LockRank::ServerData, std::nullopt);
            RankedMutex registry("ConsoleRegistryLock", LockRank::ConsoleRegistry, 5000ms);
            std::unique_lock a(registry);
            std::unique_lock b(data);
        },
        "lock order broken: ServerDataLock taken while ConsoleRegistryLock is held");
}
#endif

}  // namespace
}  // namespace qvhttp
