#include "console/records/console_client.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <QMetaObject>

#include "console/records/configuration_dump_reader.h"
#include "platform/net/connection.h"
#include "platform/net/host_info.h"

namespace qvconsole {

using qv::platform::Connection;

void RequestCancel::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (current_) current_->Shutdown();
}

// Registers a connection with its cancel for the time of one request.
class ExchangeScope {
public:
    ExchangeScope(RequestCancel* cancel, Connection& connection) : cancel_(cancel) {
        if (!cancel_) return;
        std::lock_guard lock(cancel_->mutex_);
        if (cancel_->cancelled_) connection.Shutdown();
        else cancel_->current_ = &connection;
    }
    ~ExchangeScope() {
        if (!cancel_) return;
        std::lock_guard lock(cancel_->mutex_);
        cancel_->current_ = nullptr;
    }
    ExchangeScope(const ExchangeScope&) = delete;
    ExchangeScope& operator=(const ExchangeScope&) = delete;

private:
    RequestCancel* cancel_;
};

qv::Result<std::string> Exchange(const ConsoleRequest& request, std::uint16_t port, RequestCancel* cancel) {
    auto addresses = qv::platform::ResolveIpv4(request.host);
    if (!addresses) return tl::unexpected(addresses.error());
    auto connection = Connection::Connect(addresses->front(), port, kConnectTimeout);
    if (!connection) return tl::unexpected(connection.error());
    const ExchangeScope scope(cancel, *connection);
    if (auto set = connection->SetTimeouts(request.readTimeout, request.readTimeout); !set)
        return tl::unexpected(set.error());
    if (auto sent = connection->WriteAll(request.bytes); !sent) return tl::unexpected(sent.error());
    std::string reply;
    if (request.readReply) {
        char buffer[65536];
        for (;;) {
            auto got = connection->ReadSome(buffer);
            if (!got) return tl::unexpected(got.error());
            if (*got == 0) break;
            if (reply.size() + *got > kMaxDumpBytes) return qv::Fail("the reply is larger than it can be");
            reply.append(buffer, *got);
        }
    }
    return reply;
}

struct ConsoleClient::Shared {
    std::uint16_t port = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    RequestCancel cancel;
    bool stopping = false;
    bool ended = false;
    bool closed = false;  // the client is gone: results are dropped

    // Posts `work` to `context` unless the client has been destroyed (its
    // contexts outlive it, so a context is alive while the client is).
    void Deliver(QObject* context, std::function<void()> work) {
        std::lock_guard lock(mutex);
        if (!closed) PostToObject(context, std::move(work));
    }
};

namespace {

void RunWorker(std::shared_ptr<ConsoleClient::Shared> s) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(s->mutex);
            s->changed.wait(lock, [&] { return s->stopping || !s->jobs.empty(); });
            if (s->jobs.empty()) break;
            job = std::move(s->jobs.front());
            s->jobs.pop_front();
        }
        job();
    }
    std::lock_guard lock(s->mutex);
    s->ended = true;
    s->changed.notify_all();
}

}  // namespace

ConsoleClient::ConsoleClient(std::uint16_t port) : shared_(std::make_shared<Shared>()) {
    shared_->port = port;
    std::thread(RunWorker, shared_).detach();
}

ConsoleClient::~ConsoleClient() {
    shared_->cancel.Cancel();
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    // Requests still queued fail at once; a worker stuck in a connect is
    // left behind.
    shared_->changed.wait_for(lock, std::chrono::seconds(6), [&] { return shared_->ended; });
    shared_->closed = true;
}

std::uint16_t ConsoleClient::port() const { return shared_->port; }

RequestCancel* ConsoleClient::cancel() const { return &shared_->cancel; }

void ConsoleClient::Post(std::function<void()> job) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->jobs.push_back(std::move(job));
    shared_->changed.notify_all();
}

void PostToObject(QObject* context, std::function<void()> work) {
    if (!context) return;
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void ConsoleClient::Send(ConsoleRequest request, QObject* context,
                         std::function<void(qv::Result<std::string>)> done) {
    std::weak_ptr<Shared> weak = shared_;
    Post([request = std::move(request), context, done = std::move(done), weak] {
        auto shared = weak.lock();
        if (!shared) return;
        auto outcome = Exchange(request, shared->port, &shared->cancel);
        if (done) shared->Deliver(context, [done, outcome = std::move(outcome)] { done(outcome); });
    });
}

void ConsoleClient::Poster::operator()(QObject* context, std::function<void()> work) const {
    if (auto shared = shared_.lock()) shared->Deliver(context, std::move(work));
}

ConsoleClient::Poster ConsoleClient::poster() const {
    Poster p;
    p.shared_ = shared_;
    return p;
}

bool ConsoleClient::SendAndWait(ConsoleRequest request, milliseconds limit) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool sent = false;
    };
    auto wait = std::make_shared<Wait>();
    const std::uint16_t port = shared_->port;
    RequestCancel* cancel = &shared_->cancel;
    Post([request = std::move(request), wait, port, cancel] {
        const bool sent = Exchange(request, port, cancel).has_value();
        std::lock_guard lock(wait->mutex);
        wait->finished = true;
        wait->sent = sent;
        wait->done.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    wait->done.wait_for(lock, limit, [&] { return wait->finished; });
    return wait->sent;
}

}  // namespace qvconsole
