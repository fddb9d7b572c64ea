// The console's push listener on port 5518 (QV_PORT_BASE + 1): QVHttp
// connects once per message. Each accepted connection gets a thread of its
// own (at most kMaxPushConnections at a time; more are closed at once):
//
//   - a peer that is not one of the server's addresses is closed unread;
//   - every read waits at most 10 s (a silent peer frees its thread);
//   - the message is read whole (ReadPush), its events handed to `deliver`,
//     which only posts them to the main thread, and then the acknowledgement
//     is written, so the server never waits for the window;
//   - a records result stream ("f") is handed to `records` with its
//     connection, a live audio stream ("e") to `audio`.
//
// The listener is opened only after a whole configuration has been applied
// and stays open until the program ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/records/push_messages.h"
#include "platform/net/connection.h"
#include "platform/result.h"

namespace qvconsole {

inline constexpr std::size_t kMaxPushConnections = 64;
inline constexpr std::chrono::milliseconds kPushReadTimeout{10000};

struct PushHandlers {
    // The events of one message, on the connection's thread (post them).
    std::function<void(PushMessage&&)> deliver;
    // A records result stream ("f"), on the connection's thread.
    std::function<void(qv::platform::Connection&)> records;
    // A live audio stream ("e"), on the connection's thread, played until it
    // ends.
    std::function<void(qv::platform::Connection&)> audio;
    // The device page is exchanging parameters: line-table entries are dropped.
    std::function<bool()> devicePageBusy;
    // One line per connection that was refused or failed.
    std::function<void(const std::string&)> log;
};

class PushListener {
public:
    // `allowPeer` tells the server's addresses from strangers'.
    PushListener(PushHandlers handlers, std::function<bool(const std::string&)> allowPeer);
    ~PushListener();  // closes the listener and ends every connection thread
    PushListener(const PushListener&) = delete;
    PushListener& operator=(const PushListener&) = delete;

    // Listens on every address at `port`; an error when the port is taken.
    qv::Status Open(std::uint16_t port);
    std::uint16_t port() const { return listener_.port(); }

    // Messages handled whole, and connections closed unread (tests, logs).
    std::size_t handled() const { return handled_; }
    std::size_t refused() const { return refused_; }

private:
    struct Worker {
        qv::platform::Connection connection;
        std::jthread thread;
        std::atomic<bool> done{false};
    };
    void Accept(std::stop_token stop);
    void Serve(Worker& worker);
    void Reap();

    PushHandlers handlers_;
    std::function<bool(const std::string&)> allowPeer_;
    qv::platform::Listener listener_;
    std::mutex mutex_;  // guards workers_; never held during I/O
    std::list<Worker> workers_;
    std::atomic<std::size_t> handled_{0}, refused_{0};
    std::jthread acceptor_;
};

}  // namespace qvconsole
