// A small stand-in for the console server on loopback, for the record
// actions: it answers a login with a given dump, FetchRecording with the bytes a test stored for a line
// (or cuts them off, or stalls), records DeleteRecords, SetKeepRecord and
// StopListening, answers TrafficReport with given bytes, and on
// StartListening opens a push connection to the test's listener and streams
// "e" blocks until StopListening, sending one more block after it (the block
// a real server may have on its way).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/records/actions/record_requests.h"
#include "platform/net/connection.h"

namespace qvconsole::test {

class FakeServer {
public:
    FakeServer();
    ~FakeServer();

    std::uint16_t port() const { return port_; }

    // The reply to a fetch of `line`: all of `bytes`; with `stallAfter` the
    // server sends that many bytes and then nothing until the test ends.
    void SetRecording(const std::string& line, std::string bytes, std::size_t stallAfter = std::string::npos);
    // The reply to a login (LoginRequest): the whole dump, then the close.
    void SetLogin(std::string bytes) {
        std::lock_guard lock(mutex_);
        login_ = std::move(bytes);
    }
    void SetReport(std::string bytes) {
        std::lock_guard lock(mutex_);
        report_ = std::move(bytes);
    }
    // Live audio: blocks from `source` (called per block, returns it), to the
    // push listener at `pushPort`, one every `period`.
    void SetListening(std::uint16_t pushPort, std::function<std::string()> source, std::chrono::milliseconds period);

    // Requests received (code and body), in the order they connected.
    std::vector<std::string> Requests() const;
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
    std::size_t listenBlocksSent() const { return listenBlocks_.load(); }

private:
    void Serve(qv::platform::Connection connection, std::size_t order);
    void Stream();

    qv::platform::Listener listener_;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::size_t, std::string> requests_;  // by the order of their connections
    std::map<std::string, std::pair<std::string, std::size_t>> recordings_;
    std::string report_;
    std::string login_;
    std::uint16_t pushPort_ = 0;
    std::function<std::string()> source_;
    std::chrono::milliseconds period_{1000};
    std::atomic<bool> stopListening_{false};
    std::atomic<bool> ending_{false};
    std::atomic<std::size_t> listenBlocks_{0};
};

// The RequestSender the main window binds, over real loopback connections.
class TcpSender : public RequestSender {
public:
    explicit TcpSender(std::uint16_t port) : port_(port) {}
    bool Send(const std::string& request, std::size_t answerBytes = 0) override;

private:
    std::uint16_t port_;
};

}  // namespace qvconsole::test
