#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qv::platform;
using namespace std::chrono_literals;

namespace {

TEST(SteadyClock, MovesForwardAndSleeps) {
    Clock& clock = RealClock();
    std::int64_t before = clock.NowMs();
    clock.SleepMs(5);
    EXPECT_GE(clock.NowMs() - before, 5);
    clock.SleepMs(0);
    clock.SleepMs(-3);
    std::time_t wall = clock.WallNow();
    EXPECT_GT(wall, 1'600'000'000);  // some time after 2020
}

TEST(SteadyClock, CoarseTimeIsOnTheSameScaleAndLagsAtMostATick) {
    Clock& clock = RealClock();
    for (int i = 0; i < 50; ++i) {
        const std::int64_t before = clock.NowMs();
        const std::int64_t coarse = clock.CoarseNowMs();
        const std::int64_t after = clock.NowMs();
        EXPECT_LE(coarse, after);
        // The system tick is 1 to 10 ms; 50 ms leaves room for a busy machine.
        EXPECT_GE(coarse, before - 50);
        clock.SleepMs(1);
    }
}

TEST(ManualClock, CoarseTimeIsItsTime) {
    ManualClock clock(ManualClock::SleepMode::Advances, 1234);
    EXPECT_EQ(clock.CoarseNowMs(), 1234);
    clock.Advance(7);
    EXPECT_EQ(clock.CoarseNowMs(), 1241);
}

TEST(ManualClock, AdvancingSleepRunsAtFullSpeed) {
    ManualClock clock(ManualClock::SleepMode::Advances, 1000, 1'700'000'000);
    EXPECT_EQ(clock.NowMs(), 1000);
    EXPECT_EQ(clock.WallNow(), 1'700'000'000);
    for (int i = 0; i < 90; ++i) clock.SleepMs(1000);  // a 1-second loop, 90 rounds
    EXPECT_EQ(clock.NowMs(), 91'000);
    EXPECT_EQ(clock.WallNow(), 1'700'000'090);
    clock.SleepMs(-5);
    EXPECT_EQ(clock.NowMs(), 91'000);
}

TEST(ManualClock, WallClockCanBeSetAndMovesOnWithTime) {
    ManualClock clock;
    clock.SetWallNow(86'400 * 365);
    clock.Advance(1500);
    EXPECT_EQ(clock.WallNow(), 86'400 * 365 + 1);
    clock.Advance(500);
    EXPECT_EQ(clock.WallNow(), 86'400 * 365 + 2);
    EXPECT_EQ(clock.NowMs(), 2000) << "setting the date leaves the tick alone";
}

TEST(ManualClock, BlockingSleepWaitsUntilAdvancedFarEnough) {
    ManualClock clock(ManualClock::SleepMode::Blocks);
    std::atomic<bool> woke{false};
    std::jthread sleeper([&] {
        clock.SleepMs(1000);
        woke = true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1, 60s));
    clock.Advance(999);
    EXPECT_FALSE(woke.load());
    EXPECT_EQ(clock.Sleepers(), 1) << "999 ms of the 1000 passed: still asleep";
    clock.Advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.Sleepers(), 0);
    EXPECT_EQ(clock.NowMs(), 1000);
}

TEST(ManualClock, WaitForSleepersTimesOutWhenNobodySleeps) {
    ManualClock clock(ManualClock::SleepMode::Blocks);
    EXPECT_FALSE(clock.WaitForSleepers(1, 10ms));
    clock.SleepMs(0);  // no wait for zero
}

}  // namespace
