#include "server/console/console_server.h"

#include "platform/process/thread_name.h"

namespace qvhttp {

using namespace std::chrono_literals;

qv::Result<std::unique_ptr<ConsoleServer>> ConsoleServer::Listen(std::uint16_t port, std::size_t maxConnections,
                                                                 Serve serve) {
    auto listener = qv::platform::Listener::Listen("", port);
    if (!listener) return tl::unexpected(listener.error());
    return std::unique_ptr<ConsoleServer>(new ConsoleServer(std::move(*listener), maxConnections, std::move(serve)));
}

ConsoleServer::ConsoleServer(qv::platform::Listener listener, std::size_t maxConnections, Serve serve)
    : listener_(std::move(listener)), maxConnections_(maxConnections ? maxConnections : 1), serve_(std::move(serve)) {}

ConsoleServer::~ConsoleServer() { Stop(); }

void ConsoleServer::Start() {
    if (acceptor_.joinable()) return;
    acceptor_ = std::jthread([this](std::stop_token stop) { AcceptLoop(stop); });
    qv::platform::NameThread(acceptor_, "ConsoleServer");
}

void ConsoleServer::ReapLocked() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done) {
            it->thread.join();  // has left its body: returns at once
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void ConsoleServer::AcceptLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || active_ < maxConnections_; });
            if (stopping_) return;
            ReapLocked();
        }
        auto accepted = listener_.Accept();
        if (!accepted) {
            if (stop.stop_requested()) return;
            std::this_thread::sleep_for(50ms);  // out of descriptors or memory for a moment
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        Worker& worker = workers_.emplace_back();
        worker.connection = std::move(*accepted);
        ++active_;
        worker.thread = std::thread([this, &worker] {
            serve_(worker.connection);
            std::lock_guard l(mutex_);
            worker.connection.Close();
            worker.done = true;
            --active_;
            changed_.notify_all();
        });
        qv::platform::NameThread(worker.thread, "ServerExecute");
    }
}

void ConsoleServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        changed_.notify_all();
    }
    listener_.Shutdown();
    if (acceptor_.joinable()) {
        acceptor_.request_stop();
        acceptor_.join();
    }
    std::unique_lock lock(mutex_);
    for (Worker& w : workers_)
        if (!w.done) w.connection.Shutdown();
    changed_.wait(lock, [&] { return active_ == 0; });
    ReapLocked();
}

}  // namespace qvhttp
