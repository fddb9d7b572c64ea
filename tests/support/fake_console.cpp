#include "tests/support/fake_console.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace qv::test {

using namespace std::chrono_literals;

namespace {

bool PortFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return free;
}

}  // namespace

std::uint16_t FreePortBase() {
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> pick(20000, 31998);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto base = static_cast<std::uint16_t>(pick(random));
        if (PortFree(base) && PortFree(base + 1) && PortFree(base + 2)) return base;
    }
    throw std::runtime_error("no free port pair found");
}

platform::Connection ConnectFrom(const std::string& fromAddress, std::uint16_t port) {
    auto c = platform::Connection::Connect("127.0.0.1", port, 5s, fromAddress);
    if (!c) throw std::runtime_error(c.error().message);
    if (!c->SetTimeouts(20s, 20s)) throw std::runtime_error("time-outs");
    return std::move(*c);
}

std::string ReadUntilClosed(platform::Connection& connection, std::chrono::milliseconds timeout) {
    (void)connection.SetTimeouts(timeout, timeout);
    std::string all;
    char buffer[4096];
    for (;;) {
        auto n = connection.ReadSome(buffer);
        if (n && *n == 0) return all;
        if (!n) {
            // A reset counts as closed; silence until the time-out does not.
            if (n.error().message.find("time-out") != std::string::npos)
                ADD_FAILURE() << "the peer did not close within " << timeout.count() << " ms";
            return all;
        }
        all.append(buffer, *n);
    }
}

FakeConsole::FakeConsole(std::string address, std::uint16_t port, Mode mode, std::map<char, std::size_t> bodyLengths,
                         std::chrono::milliseconds ackDelay)
    : address_(std::move(address)), mode_(mode), bodyLengths_(std::move(bodyLengths)), ackDelay_(ackDelay) {
    // The fixed layouts of the pushes: the sums of their field widths.
    for (auto [code, length] : std::map<char, std::size_t>{{'a', 270}, {'b', 32}, {'c', 112}, {'d', 34}, {'k', 104}})
        bodyLengths_.emplace(code, length);
    auto listener = platform::Listener::Listen(address_, port);
    if (!listener) throw std::runtime_error(listener.error().message);
    listener_ = std::move(*listener);
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

FakeConsole::~FakeConsole() {
    thread_.request_stop();
    listener_.Shutdown();
}

void FakeConsole::Run(std::stop_token stop) {
    std::vector<std::jthread> handlers;
    while (!stop.stop_requested()) {
        auto accepted = listener_.Accept();
        if (!accepted) break;
        {
            std::lock_guard lock(mutex_);
            ++connections_;
        }
        handlers.emplace_back([this, c = std::move(*accepted)](std::stop_token s) mutable { Handle(c, s); });
    }
}

void FakeConsole::Handle(platform::Connection& connection, std::stop_token stop) {
    if (mode_ == Mode::CloseAtOnce) {
        connection.Close();
        return;
    }
    (void)connection.SetTimeouts(500ms, 500ms);
    std::string code(2, '\0');
    if (!connection.ReadExact(code)) return;
    auto length = bodyLengths_.find(code[0]);
    const bool untilClosed = length != bodyLengths_.end() && length->second == kUntilClosed;
    std::string body(length == bodyLengths_.end() || untilClosed ? 0 : length->second, '\0');
    if (untilClosed) {
        (void)connection.SetTimeouts(20s, 20s);
        body = ReadUntilClosed(connection, 20s);
    } else if (!connection.ReadExact(body)) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({code[0], body, std::chrono::steady_clock::now()});
    }
    arrived_.notify_all();
    if (untilClosed) return;
    if (mode_ == Mode::Acknowledge) {
        const auto due = std::chrono::steady_clock::now() + ackDelay_;
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < due) std::this_thread::sleep_for(20ms);
        (void)connection.WriteAll("1");
        return;
    }
    // Never acknowledges: holds the connection until the server gives up.
    char byte;
    while (!stop.stop_requested()) {
        auto n = connection.ReadSome({&byte, 1});
        if (n && *n == 0) return;
    }
}

std::vector<FakeConsole::Message> FakeConsole::Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool FakeConsole::WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

std::size_t FakeConsole::Connections() {
    std::lock_guard lock(mutex_);
    return connections_;
}

}  // namespace qv::test
