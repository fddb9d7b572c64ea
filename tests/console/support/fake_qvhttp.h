// A scripted stand-in for QVHttp's request port: it records every request a
// console sends (the command and its fields, the peer's address) and answers
// a login as the test scripts it; pushes go to the console's push port from
// the fake's own address. StopListening gets its "1". Everything stays on
// loopback.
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

namespace qvconsole::test {

struct RecordedRequest {
    std::string command;  // the first character of the command field
    std::string fields;   // the bytes after the command field (a, o and l)
    std::string peer;
    std::size_t sequence = 0;  // the connection's place in accept order
};

enum class LoginScript {
    Answer,        // `reply` whole, then close
    Silent,        // read the request, answer nothing, keep the connection open
    OnRelease,     // read the request, hold it; ReleaseLogin sends `reply` whole and closes
    CloseMidway,   // the first half of `reply`, then close
};

class FakeQvHttp {
public:
    // Listens on `address`:`port`.
    FakeQvHttp(std::string address, std::uint16_t port);
    ~FakeQvHttp();

    void SetLogin(LoginScript script, std::string reply = {});
    // Answers the logins held by LoginScript::OnRelease.
    void ReleaseLogin();
    // The reply to every later request of the device page's `command`
    // ("x" 45 bytes, "y" 2, "p" 6; none scripted: nothing, then close). The
    // fields of x, y and p are read by their sizes (y's block by the
    // DeviceId's kind); those of k, q, 4 and 3 until the console closes.
    void SetReply(const std::string& command, std::string reply);

    // In the order the connections were accepted.
    std::vector<RecordedRequest> Requests();
    // Waits until a request with `command` has arrived.
    bool WaitForRequest(const std::string& command, std::chrono::milliseconds timeout);
    std::size_t CountOf(const std::string& command);

    const std::string& address() const { return address_; }

private:
    void Run(std::stop_token stop);
    void Serve(qv::platform::Connection connection, std::size_t sequence);

    std::string address_;
    qv::platform::Listener listener_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<RecordedRequest> requests_;
    LoginScript script_ = LoginScript::Answer;
    std::string reply_;
    std::map<std::string, std::string> replies_;
    std::vector<qv::platform::Connection> held_;  // silent logins, closed at the end
    std::vector<qv::platform::Connection> releasable_;  // OnRelease logins
    std::vector<std::jthread> serving_;
    std::size_t accepted_ = 0;
    std::jthread thread_;
};

// Sends one push to `port` on 127.0.0.1 from `fromAddress` and returns what
// the console answered before it closed (at most `wait`).
std::string SendPush(const std::string& fromAddress, std::uint16_t port, const std::string& bytes,
                     std::chrono::milliseconds wait = std::chrono::seconds(10));

}  // namespace qvconsole::test
