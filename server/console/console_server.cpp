#include "server/console/console_server.h"

#include "platform/process/thread_name.h"

namespace qvhttp {

using namespace std::chrono_literals;

qv::Result<std::unique_ptr<ConsoleServer>> ConsoleServer::Listen(std::uint16_t port, ConnectionLimits limits,
                                                                 Serve serve) {
    auto listener = qv::platform::Listener::Listen("", port);
    if (!listener) return tl::unexpected(listener.error());
    return std::unique_ptr<ConsoleServer>(new ConsoleServer(std::move(*listener), std::move(limits), std::move(serve)));
}

qv::Result<std::unique_ptr<ConsoleServer>> ConsoleServer::Listen(std::uint16_t port, std::size_t maxConnections,
                                                                 Serve serve) {
    ConnectionLimits limits;
    limits.total = maxConnections;
    return Listen(port, std::move(limits), std::move(serve));
}

namespace {

ConnectionLimits Checked(ConnectionLimits limits) {
    if (limits.total == 0) limits.total = 1;
    if (limits.reserved >= limits.total) limits.reserved = limits.total - 1;
    return limits;
}

}  // namespace

ConsoleServer::ConsoleServer(qv::platform::Listener listener, ConnectionLimits limits, Serve serve)
    : listener_(std::move(listener)), limits_(Checked(std::move(limits))), serve_(std::move(serve)) {}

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

std::string ConsoleServer::RefusalLocked(const std::string& peer) {
    if (limits_.perPeer != 0) {
        auto it = perPeer_.find(peer);
        if (it != perPeer_.end() && it->second >= limits_.perPeer)
            return "уже " + std::to_string(limits_.perPeer) + " соединений с этого адреса";
    }
    if (limits_.reserved != 0 && active_ >= limits_.total - limits_.reserved &&
        !(limits_.isReserved && limits_.isReserved(peer)))
        return "свободны только места зарегистрированных консолей";
    return {};
}

void ConsoleServer::LogClosed(const std::string& peer, const std::string& reason) {
    if (!limits_.log) return;
    auto admitted = closedLog_.Admit(peer + "|" + reason);
    if (!admitted) return;
    limits_.log(" Соединение с адреса " + peer + " закрыто сразу: " + reason + qv::LogThrottle::SkippedNote(*admitted));
}

void ConsoleServer::AcceptLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || active_ < limits_.total; });
            if (stopping_) return;
            ReapLocked();
        }
        auto accepted = listener_.Accept();
        if (!accepted) {
            if (stop.stop_requested()) return;
            std::this_thread::sleep_for(50ms);  // out of descriptors or memory for a moment
            continue;
        }
        const auto acceptedAt = std::chrono::steady_clock::now();
        std::string peer = accepted->PeerAddress();
        std::unique_lock lock(mutex_);
        if (stopping_) return;
        // The registry is asked (isReserved, under its own lock, which is
        // never held while this one is waited for) only when the reserved
        // slots are at stake.
        if (std::string refusal = RefusalLocked(peer); !refusal.empty()) {
            lock.unlock();
            accepted->Close();
            LogClosed(peer, refusal);
            continue;
        }
        if (limits_.fieldsWithin.count() > 0) accepted->SetReadDeadline(acceptedAt + limits_.fieldsWithin);
        Worker& worker = workers_.emplace_back();
        worker.connection = std::move(*accepted);
        worker.peer = std::move(peer);
        ++active_;
        ++perPeer_[worker.peer];
        worker.thread = std::thread([this, &worker] {
            serve_(worker.connection);
            std::lock_guard l(mutex_);
            worker.connection.Close();
            worker.done = true;
            --active_;
            if (auto it = perPeer_.find(worker.peer); it != perPeer_.end() && --it->second == 0) perPeer_.erase(it);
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
