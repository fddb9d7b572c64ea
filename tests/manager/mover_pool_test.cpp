#include "manager/mover_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qvmanager {
namespace {

using namespace std::chrono_literals;

// Jobs named "wait…" wait inside a MoverWait until released; the others
// only count how many run at once outside a wait.
class Gate {
public:
    void Release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool WaitForWaiting(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return waiting_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

TEST(MoverPool, WaitingRecordingsLeaveTheirPlaceToOthers) {
    Gate gate;
    std::atomic<int> moving{0}, mostMoving{0}, done{0};
    MoverPool pool(2, 100, [&](const MoverJob& job) {
        const int now = ++moving;
        int seen = mostMoving.load();
        while (now > seen && !mostMoving.compare_exchange_weak(seen, now)) {}
        std::this_thread::sleep_for(2ms);
        if (job.rawName.rfind("wait", 0) == 0) {
            --moving;
            {
                MoverWait waiting;
                gate.Pass();
            }
            ++moving;
        }
        --moving;
        ++done;
    });
    for (int i = 0; i < 6; ++i) ASSERT_EQ(pool.Submit(MoverJob{"wait" + std::to_string(i), ""}), MoverPool::SubmitResult::Queued);
    // Six recordings wait at once although the pool moves two at a time.
    ASSERT_TRUE(gate.WaitForWaiting(6));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(pool.Submit(MoverJob{"quick" + std::to_string(i), ""}), MoverPool::SubmitResult::Queued);
    while (done.load() < 20) std::this_thread::sleep_for(1ms);
    EXPECT_LE(mostMoving.load(), 2);
    EXPECT_GE(pool.threads(), 6u);
    gate.Release();
    pool.WaitIdle();
    EXPECT_EQ(done.load(), 26);
    EXPECT_LE(mostMoving.load(), 2 + 6);  // the released ones finish beside the others
}

TEST(MoverPool, MoverWaitOutsideAPoolDoesNothing) {
    MoverWait waiting;  // not a worker thread: nothing to tell
    MoverPool pool(1, 4, [](const MoverJob&) {});
    EXPECT_EQ(pool.threads(), 1u);
}

}  // namespace
}  // namespace qvmanager
