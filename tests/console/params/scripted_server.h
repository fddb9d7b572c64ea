// A stand-in for the console protocol server on loopback: it accepts each
// request on its own connection, reads the command and exactly the fields
// that command carries (by its letter and, for y, the DeviceId's kind
// letter), answers with the next scripted reply for that letter, and keeps
// every request's bytes for the test to compare. With a reply scripted it
// sends the reply (an empty one: nothing) and closes; without one it reads
// on until the console closes, so anything sent after the fields shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/devices/params/device_requests.h"
#include "platform/net/connection.h"
#include "tests/console/params/test_host.h"
#include "tests/support/fake_console.h"

namespace qvconsole::devices::test {

using namespace std::chrono_literals;

class ScriptedServer {
public:
    ScriptedServer() {
        auto listener = qv::platform::Listener::Listen("127.0.0.1", 0);
        if (!listener) throw std::runtime_error(listener.error().message);
        listener_ = std::move(*listener);
        thread_ = std::jthread([this] { Run(); });
    }
    ~ScriptedServer() {
        listener_.Shutdown();
        thread_.join();
    }

    std::uint16_t port() const { return listener_.port(); }

    // The reply to the next request of command `letter`; then the server
    // closes the connection.
    void Script(char letter, std::string reply) {
        std::lock_guard lock(mutex_);
        replies_[letter].push_back(std::move(reply));
    }

    // The requests received since the last call, in order. A marker request
    // sent through `client` and waited for proves that nothing sent before
    // it is still on its way.
    std::vector<std::string> TakeRequests(RequestClient& client) {
        const std::string marker = ForgetDeviceRequest("MARKER" + std::to_string(++markers_));
        EXPECT_TRUE(client.Exchange(marker, 0, std::chrono::milliseconds(4000)));
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(arrived_.wait_for(lock, 20s, [&] {
            return std::find(requests_.begin() + taken_, requests_.end(), marker) != requests_.end();
        }));
        std::vector<std::string> fresh;
        for (std::size_t i = taken_; i < requests_.size(); ++i)
            if (requests_[i] != marker) fresh.push_back(requests_[i]);
        taken_ = requests_.size();
        return fresh;
    }

    // The requests received so far, each whole.
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    }

private:
    static std::size_t FieldBytesOf(char letter, const std::string& deviceIdField) {
        switch (letter) {
            case 'x': case 'p': case 'q': return 30;
            case 'k': return 40;
            case 'y': return 30 + ((deviceIdField.size() > 8 && (deviceIdField[8] == 'W' || deviceIdField[8] == '1')) ? 245 : 49);
            case '4': return 30 + 8 * 502;
            default: return 0;
        }
    }

    void Run() {
        for (;;) {
            auto connection = listener_.Accept();
            if (!connection) return;
            Serve(*connection);
        }
    }

    void Serve(qv::platform::Connection& c) {
        (void)c.SetTimeouts(20s, 20s);
        std::string request(2, '\0');
        if (!c.ReadExact(request)) return Keep(request);
        std::string id(30, '\0');
        const bool hasId = FieldBytesOf(request[0], std::string(30, 'S')) >= 30;
        if (hasId) {
            if (!c.ReadExact(id)) return Keep(request);
            request += id;
        }
        std::string rest(FieldBytesOf(request[0], id) - (hasId ? 30 : 0), '\0');
        if (!rest.empty() && !c.ReadExact(rest)) return Keep(request);
        request += rest;
        std::optional<std::string> reply;
        {
            std::lock_guard lock(mutex_);
            auto& queue = replies_[request[0]];
            if (!queue.empty()) {
                reply = queue.front();
                queue.pop_front();
            }
        }
        if (reply) {
            if (!reply->empty()) (void)c.WriteAll(*reply);
        } else {
            // Whatever else the console sends belongs to the request: it must be nothing.
            request += qv::test::ReadUntilClosed(c, 20s);
        }
        Keep(request);
    }

    void Keep(const std::string& request) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        arrived_.notify_all();
    }

    qv::platform::Listener listener_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<char, std::deque<std::string>> replies_;
    std::vector<std::string> requests_;
    std::size_t taken_ = 0;
    int markers_ = 0;
    std::jthread thread_;
};

// A fixture of the actions against a ScriptedServer: the host they report
// to and the requests, through a probe of ParamExchangeFlag.
class ScriptedServerTest : public ::testing::Test {
protected:
    // Every request the actions sent since the last look, in order.
    std::vector<std::string> Sent() { return server_.TakeRequests(tcp_); }
    // The one request an action sent.
    std::string SentOne() {
        auto sent = Sent();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? std::string() : sent.front();
    }
    // The messages shown since the last look.
    std::vector<std::string> Messages() {
        auto m = host_.messages;
        host_.messages.clear();
        return m;
    }

    ScriptedServer server_;
    TcpRequestClient tcp_{"127.0.0.1", server_.port()};
    RecordingHost host_;
    FlagProbeClient probe_{tcp_, host_};
    DeviceRequests requests_{probe_};
};

// A port on which nothing listens: a connection there is refused.
inline std::uint16_t RefusingPort() {
    auto listener = qv::platform::Listener::Listen("127.0.0.1", 0);
    const std::uint16_t port = listener ? listener->port() : 1;
    return port;  // the listener closes here
}

}  // namespace qvconsole::devices::test
