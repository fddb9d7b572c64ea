#include "tests/console/actions/fake_server.h"

#include "common/protocol_field.h"

namespace qvconsole::test {

using namespace std::chrono_literals;
using qv::platform::Connection;

FakeServer::FakeServer() {
    listener_ = std::move(*qv::platform::Listener::Listen("127.0.0.1", 0));
    port_ = listener_.port();
    acceptor_ = std::thread([this] {
        for (std::size_t order = 0;; ++order) {
            auto connection = listener_.Accept();
            if (!connection) return;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, order, c = std::move(*connection)]() mutable { Serve(std::move(c), order); });
        }
    });
}

FakeServer::~FakeServer() {
    ending_ = true;
    stopListening_ = true;
    listener_.Shutdown();
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
}

void FakeServer::SetRecording(const std::string& line, std::string bytes, std::size_t stallAfter) {
    std::lock_guard lock(mutex_);
    recordings_[line] = {std::move(bytes), stallAfter};
}

void FakeServer::SetListening(std::uint16_t pushPort, std::function<std::string()> source,
                              std::chrono::milliseconds period) {
    std::lock_guard lock(mutex_);
    pushPort_ = pushPort;
    source_ = std::move(source);
    period_ = period;
}

std::vector<std::string> FakeServer::Requests() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [order, request] : requests_) out.push_back(request);
    return out;
}

bool FakeServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

namespace {

std::string Read(Connection& c, std::size_t n) {
    std::string out(n, '\0');
    if (!c.ReadExact(out)) return {};
    return out;
}

}  // namespace

void FakeServer::Serve(Connection connection, std::size_t order) {
    connection.SetTimeouts(10s, 10s);
    const std::string code = Read(connection, 2);
    if (code.empty()) return;
    std::string body;
    switch (code[0]) {
    case 'a': body = Read(connection, 100 + 100); break;
    case 'i': body = Read(connection, 30 + 30 + 50 + 50); break;
    case 'r': body = Read(connection, 30 + 30 + 1); break;
    case 'z': body = Read(connection, 30 + 30 + 1); break;
    case 'l': body = Read(connection, 30); break;
    case 's': break;  // answered below
    case 'n': {
        body = Read(connection, 10);
        const int count = std::stoi(qv::FieldText(body));
        body += Read(connection, static_cast<std::size_t>(count) * 160);
        break;
    }
    default: {
        // Any other request is taken whole: the console closes once it is
        // written (a close before that would cut its write off).
        char buffer[4096];
        for (;;) {
            auto got = connection.ReadSome(buffer);
            if (!got || *got == 0 || body.size() > 65536) break;
            body.append(buffer, *got);
        }
        break;
    }
    }
    {
        std::lock_guard lock(mutex_);
        requests_[order] = code + body;
    }
    changed_.notify_all();

    if (code[0] == 'i') {
        std::pair<std::string, std::size_t> reply{std::string(), std::string::npos};
        {
            std::lock_guard lock(mutex_);
            auto found = recordings_.find(qv::FieldText(body.substr(0, 30)));
            if (found != recordings_.end()) reply = found->second;
        }
        if (reply.second == std::string::npos) {
            connection.WriteAll(reply.first);
            return;
        }
        connection.WriteAll(std::string_view(reply.first).substr(0, reply.second));
        while (!ending_) std::this_thread::sleep_for(20ms);
    } else if (code[0] == 'a') {
        std::string login;
        {
            std::lock_guard lock(mutex_);
            login = login_;
        }
        connection.WriteAll(login);
    } else if (code[0] == 'z') {
        std::string report;
        {
            std::lock_guard lock(mutex_);
            report = report_;
        }
        connection.WriteAll(report);
    } else if (code[0] == 's') {
        stopListening_ = true;
        connection.WriteAll(std::string("1"));
    } else if (code[0] == 'l') {
        stopListening_ = false;
        Stream();
    }
}

void FakeServer::Stream() {
    std::uint16_t port;
    std::function<std::string()> source;
    std::chrono::milliseconds period;
    {
        std::lock_guard lock(mutex_);
        port = pushPort_;
        source = source_;
        period = period_;
    }
    auto push = Connection::Connect("127.0.0.1", port, 4s);
    if (!push) return;
    push->SetTimeouts(10s, 10s);
    if (!push->WriteAll(qv::FieldBytes("e", 2))) return;
    bool afterStop = false;
    while (!ending_) {
        if (stopListening_) {
            if (afterStop) break;
            afterStop = true;  // one more block, then the end of the stream
        }
        if (!push->WriteAll(source())) return;
        ++listenBlocks_;
        std::this_thread::sleep_for(period);
    }
    // The real server keeps the stream open until its next change; the
    // console must end it by itself at the block after the stop.
    for (int i = 0; i < 100 && !ending_; ++i) std::this_thread::sleep_for(50ms);
}

bool TcpSender::Send(const std::string& request, std::size_t answerBytes) {
    auto c = Connection::Connect("127.0.0.1", port_, 4s);
    if (!c) return false;
    c->SetTimeouts(4s, 4s);
    if (!c->WriteAll(request)) return false;
    if (answerBytes) {
        std::string answer(answerBytes, '\0');
        if (!c->ReadExact(answer)) return false;
    }
    return true;
}

}  // namespace qvconsole::test
