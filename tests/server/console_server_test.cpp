#include "server/console/console_server.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/fake_console.h"

namespace qvhttp {
namespace {

using namespace std::chrono_literals;

// Each connection: read one byte, answer it, end.
std::unique_ptr<ConsoleServer> EchoServer(std::size_t maxConnections, std::atomic<int>& served) {
    auto server = ConsoleServer::Listen(0, maxConnections, [&served](qv::platform::Connection& c) {
        (void)c.SetTimeouts(20s, 20s);
        char byte;
        if (!c.ReadExact({&byte, 1})) return;
        ++served;
        (void)c.WriteAll(std::string(1, byte));
    });
    EXPECT_TRUE(server) << server.error().message;
    return std::move(*server);
}

TEST(ConsoleServer, ServesAtMostItsLimitAtOnceAndTheNextWaitsForAFreeThread) {
    std::atomic<int> served{0};
    auto server = EchoServer(2, served);
    server->Start();
    auto first = qv::test::ConnectFrom("127.0.0.2", server->port());
    auto second = qv::test::ConnectFrom("127.0.0.3", server->port());
    std::this_thread::sleep_for(200ms);  // both are taken by their threads
    auto third = qv::test::ConnectFrom("127.0.0.4", server->port());
    ASSERT_TRUE(third.WriteAll("c"));
    ASSERT_TRUE(third.SetTimeouts(500ms, 500ms));
    char byte;
    EXPECT_FALSE(third.ReadSome({&byte, 1})) << "served beyond the limit";

    ASSERT_TRUE(first.WriteAll("a"));  // frees a thread
    ASSERT_TRUE(third.SetTimeouts(10s, 10s));
    auto got = third.ReadSome({&byte, 1});
    ASSERT_TRUE(got);
    EXPECT_EQ(byte, 'c');
    EXPECT_EQ(served, 2);
    server->Stop();
}

TEST(ConsoleServer, StopEndsConnectionsThatWaitForTheirPeer) {
    std::atomic<int> served{0};
    auto server = EchoServer(8, served);
    server->Start();
    auto idle = qv::test::ConnectFrom("127.0.0.2", server->port());
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(qv::test::ReadUntilClosed(idle, 5s), "");
}

TEST(ConsoleServer, NothingIsAcceptedBeforeStart) {
    std::atomic<int> served{0};
    auto server = EchoServer(8, served);
    auto early = qv::test::ConnectFrom("127.0.0.2", server->port());  // waits in the backlog
    ASSERT_TRUE(early.WriteAll("e"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(served, 0);
    server->Start();
    char byte;
    ASSERT_TRUE(early.ReadExact({&byte, 1}));
    EXPECT_EQ(byte, 'e');
}

}  // namespace
}  // namespace qvhttp
