#include "console/records/push_listener.h"

#include <algorithm>

#include "common/protocol_io.h"

namespace qvconsole {

using qv::platform::Connection;

PushListener::PushListener(PushHandlers handlers, std::function<bool(const std::string&)> allowPeer)
    : handlers_(std::move(handlers)), allowPeer_(std::move(allowPeer)) {}

PushListener::~PushListener() {
    listener_.Shutdown();
    if (acceptor_.joinable()) {
        acceptor_.request_stop();
        acceptor_.join();
    }
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        for (Worker& w : workers_) w.connection.Shutdown();
        workers.splice(workers.end(), workers_);
    }
    workers.clear();  // joins each thread
}

qv::Status PushListener::Open(std::uint16_t port) {
    auto listener = qv::platform::Listener::Listen("", port);
    if (!listener) return tl::unexpected(listener.error());
    listener_ = std::move(*listener);
    acceptor_ = std::jthread([this](std::stop_token stop) { Accept(stop); });
    return {};
}

void PushListener::Reap() {
    std::list<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    finished.clear();
}

void PushListener::Accept(std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto accepted = listener_.Accept();
        if (!accepted) return;
        Reap();
        const std::string peer = accepted->PeerAddress();
        if (!allowPeer_ || !allowPeer_(peer)) {
            ++refused_;
            if (handlers_.log) handlers_.log("push connection from " + peer + " (not the server) closed unread");
            continue;  // the connection closes here, unread
        }
        std::lock_guard lock(mutex_);
        if (workers_.size() >= kMaxPushConnections) {
            ++refused_;
            if (handlers_.log) handlers_.log("push connection from " + peer + " closed: too many at once");
            continue;
        }
        Worker& w = workers_.emplace_back();
        w.connection = std::move(*accepted);
        w.thread = std::jthread([this, &w] {
            Serve(w);
            w.done = true;
        });
    }
}

void PushListener::Serve(Worker& w) {
    Connection& c = w.connection;
    if (!c.SetTimeouts(kPushReadTimeout, kPushReadTimeout)) return;
    const bool busy = handlers_.devicePageBusy && handlers_.devicePageBusy();
    auto message = ReadPush(c, busy);
    if (!message) {
        if (handlers_.log) handlers_.log(message.error().message + " (from " + c.PeerAddress() + ")");
        c.Close();
        return;
    }
    const bool acknowledge = message->acknowledge;
    if (message->recordsStream) {
        if (handlers_.records) handlers_.records(c);
    } else if (message->audioStream) {
        if (handlers_.audio) handlers_.audio(c);
    } else if (!message->events.empty() && handlers_.deliver) {
        handlers_.deliver(std::move(*message));
    }
    if (acknowledge) (void)qv::WriteField(c, "1", 1);
    ++handled_;
    c.Close();
}

}  // namespace qvconsole
