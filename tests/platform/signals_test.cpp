#include "platform/process/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

using namespace std::chrono_literals;
using namespace qv::platform;

namespace {

// Restores this thread's signal mask and SIGPIPE handling after each test,
// so other tests run in this process see the defaults.
class SignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pthread_sigmask(SIG_SETMASK, nullptr, &savedMask_);
        sigaction(SIGPIPE, nullptr, &savedPipe_);
        sigaction(SIGHUP, nullptr, &savedHup_);
        ASSERT_TRUE(BlockTerminationSignals());
    }
    void TearDown() override {
        // Drop anything a failed test left pending before unblocking.
        while (WaitForTerminationSignal(0ms)) {
        }
        pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
        sigaction(SIGPIPE, &savedPipe_, nullptr);
        sigaction(SIGHUP, &savedHup_, nullptr);
    }
    sigset_t savedMask_;
    struct sigaction savedPipe_ {};
    struct sigaction savedHup_ {};
};

TEST_F(SignalsTest, WaitReturnsWhichSignalArrived) {
    for (int sig : {SIGTERM, SIGINT}) {
        ASSERT_EQ(::raise(sig), 0);  // pending on this thread: blocked, so the process lives
        EXPECT_EQ(WaitForTerminationSignal(), sig);
    }
}

TEST_F(SignalsTest, TheHangUpOfATerminalIsIgnored) {
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ASSERT_EQ(::raise(SIGHUP), 0);  // the default action would end this process
    EXPECT_EQ(WaitForTerminationSignal(0ms), std::nullopt) << "a hang-up is no termination";
}

TEST_F(SignalsTest, TimedWaitWithoutSignalReturnsNothing) {
    EXPECT_EQ(WaitForTerminationSignal(20ms), std::nullopt);
    EXPECT_EQ(WaitForTerminationSignal(0ms), std::nullopt);
}

TEST_F(SignalsTest, SignalSentWhileWaitingEndsTheWait) {
    pthread_t self = ::pthread_self();
    std::jthread sender([self] {
        std::this_thread::sleep_for(20ms);
        ::pthread_kill(self, SIGTERM);
    });
    EXPECT_EQ(WaitForTerminationSignal(60s), SIGTERM);
}

TEST_F(SignalsTest, ThreadsStartedAfterwardsInheritTheMask) {
    bool blocked = false;
    std::jthread([&] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        blocked = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1;
    }).join();
    EXPECT_TRUE(blocked);
}

TEST_F(SignalsTest, WriteToAClosedPipeFailsInsteadOfKilling) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

TEST_F(SignalsTest, DescriptorBecomesReadableAndTakesTheSignal) {
    auto signal = TerminationSignal::Open();
    ASSERT_TRUE(signal) << signal.error().message;
    EXPECT_EQ(signal->Take(), std::nullopt);
    ASSERT_EQ(::raise(SIGINT), 0);
    pollfd p{signal->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60'000), 1);
    EXPECT_EQ(signal->Take(), SIGINT);
    EXPECT_EQ(signal->Take(), std::nullopt);

    TerminationSignal moved = std::move(*signal);
    EXPECT_EQ(signal->fd(), -1);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(moved.Take(), SIGTERM);
}

}  // namespace
