#include "server/console/console_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"
#include "tests/support/proc_view.h"

namespace qvhttp {
namespace {

using namespace std::chrono_literals;

// Each connection: read one byte, answer it, end. `entered` counts the
// connections a thread has begun to serve.
std::unique_ptr<ConsoleServer> EchoServer(std::size_t maxConnections, std::atomic<int>& served,
                                          std::atomic<int>* entered = nullptr) {
    auto server = ConsoleServer::Listen(0, maxConnections, [&served, entered](qv::platform::Connection& c) {
        if (entered) ++*entered;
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
    std::atomic<int> served{0}, entered{0};
    auto server = EchoServer(2, served, &entered);
    server->Start();
    auto first = qv::test::ConnectFrom("127.0.0.2", server->port());
    auto second = qv::test::ConnectFrom("127.0.0.3", server->port());
    ASSERT_TRUE(qv::test::WaitUntil([&] { return entered == 2; }, 20s));  // both are taken by their threads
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
    std::atomic<int> served{0}, entered{0};
    auto server = EchoServer(8, served, &entered);
    server->Start();
    auto idle = qv::test::ConnectFrom("127.0.0.2", server->port());
    ASSERT_TRUE(qv::test::WaitUntil([&] { return entered == 1; }, 20s));  // its thread waits for the byte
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
    EXPECT_FALSE(qv::test::ThreadNamed("ConsoleServer")) << "no accept loop runs yet";
    EXPECT_EQ(served, 0);
    server->Start();
    char byte;
    ASSERT_TRUE(early.ReadExact({&byte, 1}));
    EXPECT_EQ(byte, 'e');
}


// Serves by holding each connection until its peer sends a byte or the read fails.
struct HoldingServer {
    std::atomic<int> served{0};
    std::atomic<int> failedReads{0};
    std::unique_ptr<ConsoleServer> server;
    std::vector<std::string> logged;
    std::mutex logMutex;

    explicit HoldingServer(ConnectionLimits limits) {
        limits.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logged.push_back(line);
        };
        auto listening = ConsoleServer::Listen(0, std::move(limits), [this](qv::platform::Connection& c) {
            ++served;
            (void)c.SetTimeouts(30s, 30s);
            std::string request(8, '\0');
            if (!c.ReadExact(request)) {
                ++failedReads;
                return;
            }
            (void)c.WriteAll("ok");
        });
        EXPECT_TRUE(listening) << listening.error().message;
        server = std::move(*listening);
        server->Start();
    }
    std::vector<std::string> Logged() {
        std::lock_guard lock(logMutex);
        return logged;
    }
};

// A whole request from `from`: true when it is served to its end.
bool Served(const HoldingServer& s, const std::string& from) {
    auto c = qv::test::ConnectFrom(from, s.server->port());
    return c.WriteAll("requests") && qv::test::ReadUntilClosed(c) == "ok";
}

bool ClosedAtOnce(qv::platform::Connection& c) {
    EXPECT_TRUE(c.SetTimeouts(5s, 5s));
    char byte;
    auto n = c.ReadSome({&byte, 1});
    return !n || *n == 0;
}

TEST(ConsoleServerLimits, APeerGetsSixteenConnectionsTheNextAreClosedAtOnceAndLoggedOnce) {
    ConnectionLimits limits;
    limits.perPeer = 16;
    HoldingServer s(limits);
    std::vector<qv::platform::Connection> held;
    for (int i = 0; i < 16; ++i) held.push_back(qv::test::ConnectFrom("127.0.0.2", s.server->port()));
    ASSERT_TRUE(qv::test::WaitUntil([&] { return s.served == 16; }, 10s));
    for (int i = 0; i < 5; ++i) {
        auto extra = qv::test::ConnectFrom("127.0.0.2", s.server->port());
        EXPECT_TRUE(ClosedAtOnce(extra)) << i;
    }
    // Another address is served; a freed slot serves the first address again.
    EXPECT_TRUE(Served(s, "127.0.0.3"));
    ASSERT_TRUE(held[0].WriteAll("requests"));
    EXPECT_EQ(qv::test::ReadUntilClosed(held[0]), "ok");
    EXPECT_TRUE(Served(s, "127.0.0.2"));
    EXPECT_EQ(s.Logged(), std::vector<std::string>{" Соединение с адреса 127.0.0.2 закрыто сразу: уже 16 соединений с этого адреса"});
    s.server->Stop();
}

TEST(ConsoleServerLimits, TheLastSlotsAreKeptForRegisteredConsoles) {
    ConnectionLimits limits;
    limits.total = 6;
    limits.reserved = 2;
    limits.isReserved = [](const std::string& peer) { return peer == "127.0.0.9"; };
    HoldingServer s(limits);
    std::vector<qv::platform::Connection> held;
    for (int i = 0; i < 4; ++i) held.push_back(qv::test::ConnectFrom("127.0.0." + std::to_string(2 + i), s.server->port()));
    ASSERT_TRUE(qv::test::WaitUntil([&] { return s.served == 4; }, 10s));
    auto stranger = qv::test::ConnectFrom("127.0.0.7", s.server->port());
    EXPECT_TRUE(ClosedAtOnce(stranger));
    EXPECT_TRUE(Served(s, "127.0.0.9"));
    EXPECT_EQ(s.Logged(), std::vector<std::string>{
                              " Соединение с адреса 127.0.0.7 закрыто сразу: свободны только места зарегистрированных консолей"});
    s.server->Stop();
}

TEST(ConsoleServerLimits, ARequestTricklingOneByteAtATimeEndsAtItsDeadline) {
    ConnectionLimits limits;
    limits.fieldsWithin = 2s;
    HoldingServer s(limits);
    auto c = qv::test::ConnectFrom("127.0.0.2", s.server->port());
    const auto start = std::chrono::steady_clock::now();
    // One byte every 500 ms would take 4 s for the eight bytes: after each
    // byte the client waits that long for the server to close.
    bool closed = false;
    for (int i = 0; i < 8 && !closed; ++i) {
        if (!c.WriteAll("x")) closed = true;
        if (qv::test::WaitUntil([&] { return c.ProbeState().peerClosed; }, 500ms)) closed = true;
    }
    EXPECT_TRUE(closed);
    // The read failed: the eight bytes had not all arrived.
    EXPECT_TRUE(qv::test::WaitUntil([&] { return s.failedReads == 1; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    s.server->Stop();
}

}  // namespace
}  // namespace qvhttp
