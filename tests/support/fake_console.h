// Test stand-ins for the consoles on the link to the server: a push listener
// on 127.0.0.x (the registry tells consoles apart by address, so each fake
// console has its own loopback address), and requests sent from such an
// address. Everything stays on loopback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/connection.h"

namespace qv::test {

// A free request port for a test's own server: P, P + 1 (the push port) and
// P + 2 (the web port) unused on every address, P drawn at random below the
// ephemeral range.
std::uint16_t FreePortBase();

// A connection to the server at 127.0.0.1:`port` from `fromAddress`.
platform::Connection ConnectFrom(const std::string& fromAddress, std::uint16_t port);

// Everything the peer sends until it closes; a test failure when `timeout`
// passes without a byte and without the close.
std::string ReadUntilClosed(platform::Connection& connection,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A console's push listener. Each message: the 2-byte code field, then the
// body, whose length comes from the code (the fixed layouts; `bodyLengths`
// adds others, kUntilClosed for a body that ends when the server closes).
// Acknowledging consoles answer "1" after a fixed-length body.
class FakeConsole {
public:
    enum class Mode { Acknowledge, NeverAcknowledge, CloseAtOnce };
    static constexpr std::size_t kUntilClosed = static_cast<std::size_t>(-1);
    struct Message {
        char code;
        std::string body;
        std::chrono::steady_clock::time_point when;
    };

    // `ackDelay`: an acknowledging console answers that long after a message
    // (a console on a slow or busy computer).
    FakeConsole(std::string address, std::uint16_t port, Mode mode = Mode::Acknowledge,
                std::map<char, std::size_t> bodyLengths = {},
                std::chrono::milliseconds ackDelay = std::chrono::milliseconds(0));
    ~FakeConsole();
    FakeConsole(const FakeConsole&) = delete;
    FakeConsole& operator=(const FakeConsole&) = delete;

    const std::string& address() const { return address_; }
    std::vector<Message> Messages();
    // Waits until `count` messages have arrived.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // How many connections were accepted.
    std::size_t Connections();

private:
    void Run(std::stop_token stop);
    void Handle(platform::Connection& connection, std::stop_token stop);

    std::string address_;
    Mode mode_;
    std::map<char, std::size_t> bodyLengths_;
    std::chrono::milliseconds ackDelay_;
    platform::Listener listener_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
    std::size_t connections_ = 0;
    std::jthread thread_;
};

}  // namespace qv::test
