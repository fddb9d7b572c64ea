// Time as the programs see it, injectable so tests control it: a monotonic
// millisecond tick with a sleep, and the wall-clock date/time as time_t.
//
// SteadyClock is the real one (std::chrono::steady_clock, system_clock).
// ManualClock is for tests: time moves only when the test advances it. Its
// sleep either advances the time itself (loops run at full speed) or blocks
// until the test has advanced the time past the wake-up point; the test can
// wait until a given number of threads sleep on it. Limits: a blocked sleeper
// wakes only through Advance/SetNowMs; destroy a ManualClock only after its
// sleepers are gone.
//
// WaitFor/WaitUntil wait on a condition variable for a span of a clock, so a
// thread that waits for a notification or a period (a retry, a blink) can be
// woken early and still be driven by a ManualClock: with the real clock it is
// one condition wait; under a ManualClock the waiter looks at the manual time
// every few real milliseconds and counts as one of its sleepers meanwhile.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <chrono>
#include <mutex>
#include <stop_token>

namespace qv::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale with an arbitrary origin.
    virtual std::int64_t NowMs() = 0;
    // NowMs on the same scale, read more cheaply; it may lag NowMs by up
    // to one system tick (a few ms). For stamps taken per captured frame.
    virtual std::int64_t CoarseNowMs() { return NowMs(); }
    // Sleeps for `ms` milliseconds of this clock (0 or less returns at once).
    virtual void SleepMs(std::int64_t ms) = 0;
    // The current date and time (seconds since the epoch, UTC).
    virtual std::time_t WallNow() = 0;

    // For WaitUntil: how long (real milliseconds) a waiter that has `leftMs`
    // of this clock to wait may block before it looks at the clock again.
    virtual std::int64_t WaitSliceMs(std::int64_t leftMs) { return leftMs; }
    // A thread begins (+1) or ends (-1) a timed wait on this clock.
    virtual void NoteWaiting(int /*delta*/) {}
};

// Waits on `cv` (`lock` held on entry and on return) until `done()` is true,
// `stop` is requested or this clock has reached `untilMs`; a notification of
// `cv` wakes it at once. Returns done().
template <class Lock, class Done>
bool WaitUntil(Clock& clock, std::condition_variable_any& cv, Lock& lock, std::stop_token stop,
               std::int64_t untilMs, Done done) {
    clock.NoteWaiting(1);
    for (;;) {
        if (done() || stop.stop_requested()) break;
        const std::int64_t left = untilMs - clock.NowMs();
        if (left <= 0) break;
        cv.wait_for(lock, stop, std::chrono::milliseconds(clock.WaitSliceMs(left)), done);
    }
    clock.NoteWaiting(-1);
    return done();
}

// WaitUntil for `ms` of the clock from now.
template <class Lock, class Done>
bool WaitFor(Clock& clock, std::condition_variable_any& cv, Lock& lock, std::stop_token stop, std::int64_t ms,
             Done done) {
    return WaitUntil(clock, cv, lock, std::move(stop), clock.NowMs() + ms, std::move(done));
}

class SteadyClock final : public Clock {
public:
    std::int64_t NowMs() override;
    // CLOCK_MONOTONIC_COARSE: the origin of steady_clock's CLOCK_MONOTONIC,
    // the resolution of the system tick.
    std::int64_t CoarseNowMs() override;
    void SleepMs(std::int64_t ms) override;
    std::time_t WallNow() override;
};

// The process's real clock.
Clock& RealClock();

class ManualClock final : public Clock {
public:
    enum class SleepMode { Advances, Blocks };

    explicit ManualClock(SleepMode mode = SleepMode::Advances, std::int64_t startMs = 0,
                         std::time_t wallStart = 0);

    std::int64_t NowMs() override;
    void SleepMs(std::int64_t ms) override;
    // Starts at wallStart and moves with the monotonic time (whole seconds).
    std::time_t WallNow() override;
    // Blocks: a waiter looks at the time every kWaitSliceMs real ms.
    // Advances: the wait's time passes at once, as a sleep's does.
    std::int64_t WaitSliceMs(std::int64_t leftMs) override;
    void NoteWaiting(int delta) override;
    static constexpr std::int64_t kWaitSliceMs = 2;

    // Moves the time forward and wakes sleepers whose time has come.
    void Advance(std::int64_t ms);
    // Sets the wall clock; it moves on with the monotonic time from there.
    void SetWallNow(std::time_t when);

    // Threads currently blocked in SleepMs or waiting in WaitUntil/WaitFor.
    int Sleepers();
    // Waits (real time) until at least `count` threads sleep.
    bool WaitForSleepers(int count, std::chrono::milliseconds timeout);

private:
    const SleepMode mode_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t nowMs_;
    std::int64_t wallBaseMs_;  // WallNow() = (wallBaseMs_ + nowMs_) / 1000
    int sleepers_ = 0;
};

}  // namespace qv::platform
