#include "server/console/login_guard.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/password.h"
#include "tests/server/server_fixture.h"

namespace qvhttp {
namespace {

using namespace std::chrono_literals;

class Clock {
public:
    std::chrono::steady_clock::time_point now{std::chrono::steady_clock::time_point{} + 1000h};
    LoginGuard::Clock clock() {
        return [this] { return now; };
    }
};

TEST(LoginGuard, FiveFailuresWithinAMinuteLockTheAddressOutForAMinute) {
    Clock t;
    LoginGuard guard(t.clock());
    for (int i = 1; i <= 4; ++i) {
        EXPECT_FALSE(guard.Failed("127.0.0.2")) << i;
        EXPECT_FALSE(guard.LockedOut("127.0.0.2")) << i;
        t.now += 10s;
    }
    EXPECT_TRUE(guard.Failed("127.0.0.2")) << "the fifth locks";
    EXPECT_TRUE(guard.LockedOut("127.0.0.2"));
    EXPECT_FALSE(guard.LockedOut("127.0.0.3")) << "only that address";
    EXPECT_FALSE(guard.Failed("127.0.0.2")) << "already locked: not locked again";
    t.now += 59s;
    EXPECT_TRUE(guard.LockedOut("127.0.0.2"));
    t.now += 1s;
    EXPECT_FALSE(guard.LockedOut("127.0.0.2")) << "a minute later";
    EXPECT_FALSE(guard.Failed("127.0.0.2")) << "and it starts counting afresh";
}

class ServerLoginGuardTest : public test::ServerStateTest {};

TEST_F(ServerLoginGuardTest, TheServersGuardKeepsTheServersTime) {
    UseManualClock();
    LoginGuard& guard = State().logins;
    for (int i = 0; i < LoginGuard::kFailuresToLock; ++i) (void)guard.Failed("127.0.0.2");
    EXPECT_TRUE(guard.LockedOut("127.0.0.2"));
    clock_.Advance(std::chrono::milliseconds(LoginGuard::kLockOut).count() - 1);
    EXPECT_TRUE(guard.LockedOut("127.0.0.2"));
    clock_.Advance(1);
    EXPECT_FALSE(guard.LockedOut("127.0.0.2")) << "a minute of the server's clock later";
}

TEST(LoginGuard, FailuresSpreadOverMoreThanAMinuteAndSuccessesDoNotLock) {
    Clock t;
    LoginGuard guard(t.clock());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard.Failed("127.0.0.2"));
    t.now += 61s;  // the window has passed
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard.Failed("127.0.0.2"));
    guard.Succeeded("127.0.0.2");  // forgets them
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard.Failed("127.0.0.2"));
    EXPECT_FALSE(guard.LockedOut("127.0.0.2"));
    EXPECT_TRUE(guard.Failed("127.0.0.2"));
}

TEST(LoginGuard, ASweepOfAddressesCannotGrowItPastItsBound) {
    Clock t;
    LoginGuard guard(t.clock());
    for (int i = 0; i < 5; ++i) guard.Failed("10.0.0.1");
    ASSERT_TRUE(guard.LockedOut("10.0.0.1"));
    for (std::size_t i = 0; i < LoginGuard::kMaxAddresses; ++i) {
        t.now += 1ms;
        guard.Failed("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    }
    EXPECT_FALSE(guard.LockedOut("10.0.0.1")) << "the address seen longest ago was forgotten";
}

TEST(LoginGuard, VerifyFindsTheStoredFormThePasswordOpens) {
    LoginGuard guard;
    auto hash = qv::HashPassword("right");
    ASSERT_TRUE(hash);
    const std::vector<std::string> stored = {"legacy", *hash};
    EXPECT_EQ(guard.Verify(stored, "legacy"), std::optional<std::size_t>(0));
    EXPECT_EQ(guard.Verify(stored, "right"), std::optional<std::size_t>(1));
    EXPECT_EQ(guard.Verify(stored, "wrong"), std::nullopt);
    EXPECT_EQ(guard.Verify({}, "anything"), std::nullopt);
    EXPECT_EQ(guard.Verify({}, ""), std::nullopt) << "the dummy hash opens for no password";
}

}  // namespace
}  // namespace qvhttp
