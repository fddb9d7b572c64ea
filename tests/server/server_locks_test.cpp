#include "server/console/server_locks.h"

#include <gtest/gtest.h>

#include "tests/server/server_fixture.h"

namespace qvhttp::test {
namespace {

using ServerLocksTest = ServerStateTest;

TEST_F(ServerLocksTest, TheSharedLocksTakenInTheirOrderPass) {
    ServerState& state = State();
    auto web = Take(state.webHandlerLock);
    auto cti = Take(state.ctiListLock);
    auto data = Take(state.serverDataLock);
    auto lines = Take(state.lineEventMutex);
    auto listeners = Take(state.listenersLock);
    auto registry = Take(state.consoleRegistryLock);
    EXPECT_TRUE(web.owns_lock() && cti.owns_lock() && data.owns_lock() && lines.owns_lock() &&
                listeners.owns_lock() && registry.owns_lock());
}

#ifndef NDEBUG
// A lock taken while a lock of a higher rank is held.
struct BrokenOrder {
    RankedMutex ServerState::*held;
    RankedMutex ServerState::*taken;
    const char* message;
};

class ServerLocksDeathTest : public ServerStateTest, public ::testing::WithParamInterface<BrokenOrder> {};

TEST_P(ServerLocksDeathTest, ALockTakenUnderAHigherRankAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BrokenOrder& order = GetParam();
    EXPECT_DEATH(
        {
            ServerState& state = State();
            auto held = Take(state.*order.held);
            auto taken = Take(state.*order.taken);
        },
        order.message);
}

INSTANTIATE_TEST_SUITE_P(
    SharedLocks, ServerLocksDeathTest,
    ::testing::Values(
        BrokenOrder{&ServerState::consoleRegistryLock, &ServerState::serverDataLock,
                    "lock order broken: ServerDataLock taken while ConsoleRegistryLock is held"},
        BrokenOrder{&ServerState::lineEventMutex, &ServerState::webHandlerLock,
                    "lock order broken: WebHandlerLock taken while LineEventMutex is held"},
        BrokenOrder{&ServerState::listenersLock, &ServerState::ctiListLock,
                    "lock order broken: CtiListLock taken while ListenersLock is held"}));
#endif

}  // namespace
}  // namespace qvhttp::test
