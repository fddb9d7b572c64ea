// The TCP server of the console protocol: listens on the request port (5517),
// one thread per accepted connection, at most `maxConnections` at once (the
// next ones wait in the listen backlog until a thread is free).
//
// Listening starts in Listen, before the server's start-up runs, but nothing
// is accepted until Start: a console that connects during start-up is queued
// by the kernel and served once start-up has finished. Stop ends the accept
// loop, shuts every open connection down (a blocked read returns) and joins
// every thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/connection.h"
#include "platform/result.h"

namespace qvhttp {

class ConsoleServer {
public:
    using Serve = std::function<void(qv::platform::Connection&)>;

    static qv::Result<std::unique_ptr<ConsoleServer>> Listen(std::uint16_t port, std::size_t maxConnections, Serve serve);
    ~ConsoleServer();  // Stop

    void Start();
    void Stop();
    std::uint16_t port() const { return listener_.port(); }

private:
    ConsoleServer(qv::platform::Listener listener, std::size_t maxConnections, Serve serve);
    struct Worker {
        qv::platform::Connection connection;
        std::thread thread;
        bool done = false;
    };
    void AcceptLoop(std::stop_token stop);
    void ReapLocked();

    qv::platform::Listener listener_;
    const std::size_t maxConnections_;
    Serve serve_;
    std::mutex mutex_;  // guards workers_ and each worker's connection state
    std::condition_variable changed_;
    std::list<Worker> workers_;
    std::size_t active_ = 0;
    bool stopping_ = false;
    std::jthread acceptor_;
};

}  // namespace qvhttp
