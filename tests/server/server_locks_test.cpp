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
using ServerLocksDeathTest = ServerStateTest;

TEST_F(ServerLocksDeathTest, ServerDataLockTakenUnderTheRegistryLockAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ServerState& state = State();
            auto registry = Take(state.consoleRegistryLock);
            auto data = Take(state.serverDataLock);
        },
        "lock order broken: ServerDataLock taken while ConsoleRegistryLock is held");
}

TEST_F(ServerLocksDeathTest, TheWebHandlerLockTakenUnderLineEventMutexAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ServerState& state = State();
            auto lines = Take(state.lineEventMutex);
            auto web = Take(state.webHandlerLock);
        },
        "lock order broken: WebHandlerLock taken while LineEventMutex is held");
}
#endif

}  // namespace
}  // namespace qvhttp::test
