#include "platform/clock/clock.h"

#include <time.h>

#include <algorithm>
#include <thread>

namespace qv::platform {

std::int64_t SteadyClock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t SteadyClock::CoarseNowMs() {
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return NowMs();
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void SteadyClock::SleepMs(std::int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::time_t SteadyClock::WallNow() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

Clock& RealClock() {
    static SteadyClock clock;
    return clock;
}

ManualClock::ManualClock(SleepMode mode, std::int64_t startMs, std::time_t wallStart)
    : mode_(mode), nowMs_(startMs), wallBaseMs_(static_cast<std::int64_t>(wallStart) * 1000 - startMs) {}

std::int64_t ManualClock::NowMs() {
    std::lock_guard lock(mutex_);
    return nowMs_;
}

void ManualClock::SleepMs(std::int64_t ms) {
    if (ms <= 0) return;
    std::unique_lock lock(mutex_);
    if (mode_ == SleepMode::Advances) {
        nowMs_ += ms;
        lock.unlock();
        changed_.notify_all();
        return;
    }
    const std::int64_t wake = nowMs_ + ms;
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return nowMs_ >= wake; });
    --sleepers_;
    lock.unlock();
    changed_.notify_all();
}

std::time_t ManualClock::WallNow() {
    std::lock_guard lock(mutex_);
    std::int64_t ms = wallBaseMs_ + nowMs_;
    // Whole seconds, rounding toward minus infinity for dates before 1970.
    std::int64_t s = ms / 1000;
    if (ms % 1000 < 0) --s;
    return static_cast<std::time_t>(s);
}

std::int64_t ManualClock::WaitSliceMs(std::int64_t leftMs) {
    if (mode_ == SleepMode::Blocks) return std::min(leftMs, kWaitSliceMs);
    Advance(leftMs);
    return 0;
}

void ManualClock::NoteWaiting(int delta) {
    {
        std::lock_guard lock(mutex_);
        sleepers_ += delta;
    }
    changed_.notify_all();
}

void ManualClock::Advance(std::int64_t ms) {
    {
        std::lock_guard lock(mutex_);
        if (ms > 0) nowMs_ += ms;
    }
    changed_.notify_all();
}

void ManualClock::SetWallNow(std::time_t when) {
    std::lock_guard lock(mutex_);
    wallBaseMs_ = static_cast<std::int64_t>(when) * 1000 - nowMs_;
}

int ManualClock::Sleepers() {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool ManualClock::WaitForSleepers(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sleepers_ >= count; });
}

}  // namespace qv::platform
