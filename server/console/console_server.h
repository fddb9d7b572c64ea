// The TCP server of the console protocol: listens on the request port (5517),
// one thread per accepted connection, at most `limits.total` at once (the
// next ones wait in the listen backlog until a thread is free).
//
// Misuse limits (ConnectionLimits), so that no peer can hold the threads the
// consoles need:
//  - at most `perPeer` connections at once from one address: the next one
//    from it is closed at once;
//  - the last `reserved` threads are kept for peers that `isReserved` names
//    (the addresses of registered consoles): a stranger's connection that
//    would take one of them is closed at once;
//  - `fieldsWithin` after its accept, every read of a connection fails
//    (Connection::SetReadDeadline), so a client trickling a byte now and then
//    cannot keep a request open. The handlers read all their fields before
//    they wait on anything (the service's answers, locks), so the server's
//    own waiting never counts against a client.
// Each closing is logged through `log`, once a minute per address and reason
// with the count of the others.
//
// Listening starts in Listen, before the server's start-up runs, but nothing
// is accepted until Start: a console that connects during start-up is queued
// by the kernel and served once start-up has finished. Stop ends the accept
// loop, shuts every open connection down (a blocked read returns) and joins
// every thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/log_text.h"
#include "platform/net/connection.h"
#include "platform/result.h"
#include "server/console/server_locks.h"

namespace qvhttp {

struct ConnectionLimits {
    std::size_t total = 256;                   // connections served at once
    std::size_t perPeer = 0;                   // per address; 0: no limit
    std::size_t reserved = 0;                  // of `total`, kept for `isReserved` peers
    std::chrono::milliseconds fieldsWithin{0};  // read deadline after the accept; 0: none
    std::function<bool(const std::string& peer)> isReserved;
    std::function<void(const std::string& line)> log;
};

class ConsoleServer {
public:
    using Serve = std::function<void(qv::platform::Connection&)>;

    static qv::Result<std::unique_ptr<ConsoleServer>> Listen(std::uint16_t port, ConnectionLimits limits, Serve serve);
    // `maxConnections` at once, no other limit.
    static qv::Result<std::unique_ptr<ConsoleServer>> Listen(std::uint16_t port, std::size_t maxConnections, Serve serve);
    ~ConsoleServer();  // Stop

    void Start();
    void Stop();
    std::uint16_t port() const { return listener_.port(); }

private:
    ConsoleServer(qv::platform::Listener listener, ConnectionLimits limits, Serve serve);
    struct Worker {
        qv::platform::Connection connection;
        std::string peer;
        std::thread thread;
        bool done = false;
    };
    void AcceptLoop(std::stop_token stop);
    void ReapLocked();
    // Empty when `peer` may have another connection now, else why not.
    std::string RefusalLocked(const std::string& peer);
    void LogClosed(const std::string& peer, const std::string& reason);

    qv::platform::Listener listener_;
    const ConnectionLimits limits_;
    Serve serve_;
    qv::LogThrottle closedLog_;
    RankedMutex mutex_{"ConsoleWorkers", LockRank::ConsoleWorkers};  // guards workers_, perPeer_ and each worker's connection state
    std::condition_variable_any changed_;
    std::list<Worker> workers_;
    std::map<std::string, std::size_t> perPeer_;  // open connections per address
    std::size_t active_ = 0;
    bool stopping_ = false;
    std::jthread acceptor_;
};

}  // namespace qvhttp
