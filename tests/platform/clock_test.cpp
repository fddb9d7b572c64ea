#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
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

// A condition and its variable, as a thread waiting for work or a period has.
struct Waited {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool ready = false;

    void Set() {
        std::lock_guard lock(mutex);
        ready = true;
        cv.notify_all();
    }
};

TEST(ClockWait, TheRealClockWaitsItsTimeOrUntilNotified) {
    Clock& clock = RealClock();
    Waited w;
    std::stop_source stop;
    {
        std::unique_lock lock(w.mutex);
        const std::int64_t before = clock.NowMs();
        EXPECT_FALSE(WaitFor(clock, w.cv, lock, stop.get_token(), 30, [&] { return w.ready; }));
        EXPECT_GE(clock.NowMs() - before, 30);
    }
    std::jthread setter([&] { w.Set(); });
    std::unique_lock lock(w.mutex);
    EXPECT_TRUE(WaitFor(clock, w.cv, lock, stop.get_token(), 600'000, [&] { return w.ready; }));
}

TEST(ClockWait, UnderABlockingManualClockTheWaitEndsWhenTheTimeIsAdvancedFarEnough) {
    ManualClock clock(ManualClock::SleepMode::Blocks, 5000);
    Waited w;
    std::atomic<bool> result{true}, ended{false};
    std::jthread waiter([&] {
        std::unique_lock lock(w.mutex);
        result = WaitFor(clock, w.cv, lock, std::stop_token{}, 1000, [&] { return w.ready; });
        ended = true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1, 60s)) << "a waiter counts as a sleeper";
    clock.Advance(999);
    EXPECT_EQ(clock.Sleepers(), 1);
    EXPECT_FALSE(ended.load());
    clock.Advance(1);
    waiter.join();
    EXPECT_FALSE(result) << "the time ran out";
    EXPECT_EQ(clock.Sleepers(), 0);
}

TEST(ClockWait, UnderAManualClockANotificationOrAStopEndsTheWaitEarly) {
    ManualClock clock(ManualClock::SleepMode::Blocks);
    Waited w;
    std::atomic<bool> notified{false};
    std::jthread first([&] {
        std::unique_lock lock(w.mutex);
        notified = WaitUntil(clock, w.cv, lock, std::stop_token{}, 1'000'000, [&] { return w.ready; });
    });
    ASSERT_TRUE(clock.WaitForSleepers(1, 60s));
    w.Set();
    first.join();
    EXPECT_TRUE(notified);

    std::jthread second([&](std::stop_token stop) {
        Waited never;
        std::unique_lock lock(never.mutex);
        EXPECT_FALSE(WaitFor(clock, never.cv, lock, stop, 1'000'000, [&] { return never.ready; }));
    });
    ASSERT_TRUE(clock.WaitForSleepers(1, 60s));
    second.request_stop();
    second.join();
    EXPECT_EQ(clock.Sleepers(), 0);
    EXPECT_EQ(clock.NowMs(), 0) << "no time passed";
}

TEST(ClockWait, UnderAnAdvancingManualClockTheWaitsTimePassesAtOnce) {
    ManualClock clock(ManualClock::SleepMode::Advances, 100);
    Waited w;
    std::unique_lock lock(w.mutex);
    EXPECT_FALSE(WaitFor(clock, w.cv, lock, std::stop_token{}, 2500, [&] { return w.ready; }));
    EXPECT_EQ(clock.NowMs(), 2600);
    w.ready = true;
    EXPECT_TRUE(WaitFor(clock, w.cv, lock, std::stop_token{}, 2500, [&] { return w.ready; }));
    EXPECT_EQ(clock.NowMs(), 2600) << "a condition already true takes no time";
}

}  // namespace
