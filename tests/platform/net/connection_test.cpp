#include "platform/net/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using qv::platform::Connection;
using qv::platform::Listener;

namespace {

struct Pair {
    Listener listener;
    Connection client;
    Connection server;
};

// A connected pair on loopback; the client bound to `from`.
Pair Connected(const std::string& from = "127.0.0.1") {
    Pair p;
    auto listener = Listener::Listen("127.0.0.1", 0);
    EXPECT_TRUE(listener) << listener.error().message;
    p.listener = std::move(*listener);
    auto client = Connection::Connect("127.0.0.1", p.listener.port(), 2s, from);
    EXPECT_TRUE(client) << client.error().message;
    p.client = std::move(*client);
    auto server = p.listener.Accept();
    EXPECT_TRUE(server) << server.error().message;
    p.server = std::move(*server);
    return p;
}

TEST(Connection, ReadExactWaitsForEveryByteAcrossSeparateSends) {
    Pair p = Connected();
    ASSERT_TRUE(p.server.SetTimeouts(5s, 5s));
    std::jthread writer([&] {
        (void)p.client.WriteAll("ab");
        std::this_thread::sleep_for(100ms);
        (void)p.client.WriteAll("cde");
    });
    std::string got(5, '\0');
    ASSERT_TRUE(p.server.ReadExact(got));
    EXPECT_EQ(got, "abcde");
}

TEST(Connection, ReadFailsWhenThePeerClosesEarlyOrStaysSilent) {
    {
        Pair p = Connected();
        ASSERT_TRUE(p.server.SetTimeouts(5s, 5s));
        ASSERT_TRUE(p.client.WriteAll("x"));
        p.client.Close();
        std::string got(3, '\0');
        auto read = p.server.ReadExact(got);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().message.find("after 1 of 3"), std::string::npos) << read.error().message;
    }
    {
        Pair p = Connected();
        ASSERT_TRUE(p.server.SetTimeouts(200ms, 200ms));
        const auto start = std::chrono::steady_clock::now();
        std::string got(1, '\0');
        auto read = p.server.ReadExact(got);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().message.find("time-out"), std::string::npos) << read.error().message;
        EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    }
}

TEST(Connection, PeerAddressIsTheClientsDottedLoopbackAddress) {
    Pair p = Connected("127.0.0.7");
    EXPECT_EQ(p.server.PeerAddress(), "127.0.0.7");
    EXPECT_EQ(p.client.PeerAddress(), "127.0.0.1");
}

TEST(Connection, SendingToAClosedPeerFailsWithoutSigpipe) {
    // The test process keeps SIGPIPE's default action: a signal would end it.
    Pair p = Connected();
    p.client.Close();
    const std::string block(64 * 1024, 'x');
    qv::Status sent;
    for (int i = 0; i < 50 && sent; ++i) sent = p.server.WriteAll(block);
    EXPECT_FALSE(sent);
}

TEST(Connection, ConnectToAPortNobodyListensOnFailsAtOnce) {
    auto listener = Listener::Listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    const auto port = listener->port();
    *listener = Listener();  // closed again
    const auto start = std::chrono::steady_clock::now();
    auto c = Connection::Connect("127.0.0.1", port, 2s);
    EXPECT_FALSE(c);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(Connection, ConnectGivesUpAfterItsTimeOutWhenTheBacklogIsFull) {
    auto listener = Listener::Listen("127.0.0.1", 0, 0);
    ASSERT_TRUE(listener);
    // Never accepted: once the backlog is full the kernel drops further SYNs.
    std::vector<Connection> queued;
    bool timedOut = false;
    for (int i = 0; i < 8 && !timedOut; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto c = Connection::Connect("127.0.0.1", listener->port(), 300ms);
        if (c) {
            queued.push_back(std::move(*c));
            continue;
        }
        timedOut = true;
        EXPECT_NE(c.error().message.find("no answer within 300 ms"), std::string::npos) << c.error().message;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
    EXPECT_TRUE(timedOut);
}

TEST(Listener, ShutdownEndsABlockedAccept) {
    auto listener = Listener::Listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        listener->Shutdown();
    });
    auto accepted = listener->Accept();
    EXPECT_FALSE(accepted);
}

TEST(Connection, ShutdownFromAnotherThreadEndsABlockedRead) {
    Pair p = Connected();
    ASSERT_TRUE(p.server.SetTimeouts(10s, 10s));
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        p.server.Shutdown();
    });
    const auto start = std::chrono::steady_clock::now();
    std::string got(1, '\0');
    EXPECT_FALSE(p.server.ReadExact(got));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
