#include "tests/console/support/fake_qvhttp.h"

#include <algorithm>
#include <stdexcept>

namespace qvconsole::test {

using qv::platform::Connection;
using namespace std::chrono_literals;

FakeQvHttp::FakeQvHttp(std::string address, std::uint16_t port) : address_(std::move(address)) {
    auto listener = qv::platform::Listener::Listen(address_, port);
    if (!listener) throw std::runtime_error("fake QVHttp: " + listener.error().message);
    listener_ = std::move(*listener);
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

FakeQvHttp::~FakeQvHttp() {
    listener_.Shutdown();
    thread_ = {};
    {
        std::lock_guard lock(mutex_);
        for (Connection& c : held_) c.Shutdown();
    }
    serving_.clear();
}

void FakeQvHttp::SetLogin(LoginScript script, std::string reply) {
    std::lock_guard lock(mutex_);
    script_ = script;
    reply_ = std::move(reply);
}

void FakeQvHttp::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto accepted = listener_.Accept();
        if (!accepted) return;
        const std::size_t sequence = accepted_++;
        serving_.emplace_back([this, c = std::move(*accepted), sequence]() mutable { Serve(std::move(c), sequence); });
    }
}

void FakeQvHttp::Serve(Connection c, std::size_t sequence) {
    (void)c.SetTimeouts(5s, 5s);
    RecordedRequest r;
    r.peer = c.PeerAddress();
    r.sequence = sequence;
    char code[2];
    if (!c.ReadExact(code)) return;
    r.command = std::string(1, code[0]);
    const bool withDeviceId = r.command == "x" || r.command == "y" || r.command == "p";
    const std::size_t body = r.command == "a" ? 200 : withDeviceId ? 30 : 0;
    r.fields.resize(body);
    if (body > 0 && !c.ReadExact(r.fields)) return;
    if (r.command == "y") {
        // A network recorder's block is 245 bytes, every other one 49.
        const char kind = r.fields.size() > 8 ? r.fields[8] : ' ';
        std::string block(kind == 'W' || kind == '1' ? 245 : 49, '\0');
        if (!c.ReadExact(block)) return;
        r.fields += block;
    }
    if (r.command == "s") {
        (void)c.WriteAll("1");  // StopListening's answer
    } else if (body == 0) {
        // Any other request is taken whole: the console closes once it is written.
        char buffer[4096];
        for (;;) {
            auto got = c.ReadSome(buffer);
            if (!got || *got == 0 || r.fields.size() > 65536) break;
            r.fields.append(buffer, *got);
        }
    }
    LoginScript script;
    std::string reply;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(r);
        script = script_;
        reply = reply_;
        arrived_.notify_all();
    }
    if (withDeviceId) {
        std::string scripted;
        {
            std::lock_guard lock(mutex_);
            if (auto it = replies_.find(r.command); it != replies_.end()) scripted = it->second;
        }
        if (!scripted.empty()) (void)c.WriteAll(scripted);
        return;
    }
    if (r.command != "a") return;
    switch (script) {
    case LoginScript::Answer:
        (void)c.WriteAll(reply);
        break;
    case LoginScript::CloseMidway:
        (void)c.WriteAll(reply.substr(0, reply.size() / 2));
        break;
    case LoginScript::Silent: {
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(c));
        break;
    }
    case LoginScript::OnRelease: {
        std::lock_guard lock(mutex_);
        releasable_.push_back(std::move(c));
        break;
    }
    }
}

void FakeQvHttp::ReleaseLogin() {
    std::vector<qv::platform::Connection> waiting;
    std::string reply;
    {
        std::lock_guard lock(mutex_);
        waiting.swap(releasable_);
        reply = reply_;
    }
    for (qv::platform::Connection& c : waiting) (void)c.WriteAll(reply);
}

void FakeQvHttp::SetReply(const std::string& command, std::string reply) {
    std::lock_guard lock(mutex_);
    replies_[command] = std::move(reply);
}

std::vector<RecordedRequest> FakeQvHttp::Requests() {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> sorted = requests_;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    return sorted;
}

std::size_t FakeQvHttp::CountOf(const std::string& command) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : requests_) n += r.command == command;
    return n;
}

bool FakeQvHttp::WaitForRequest(const std::string& command, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
        for (const auto& r : requests_)
            if (r.command == command) return true;
        return false;
    });
}

std::string SendPush(const std::string& fromAddress, std::uint16_t port, const std::string& bytes,
                     std::chrono::milliseconds wait) {
    auto c = Connection::Connect("127.0.0.1", port, 2s, fromAddress);
    if (!c) return "<connect failed: " + c.error().message + ">";
    (void)c->SetTimeouts(wait, wait);
    if (!c->WriteAll(bytes)) return "<send failed>";
    std::string answer;
    char buffer[64];
    for (;;) {
        auto got = c->ReadSome(buffer);
        if (!got || *got == 0) break;
        answer.append(buffer, *got);
    }
    return answer;
}

}  // namespace qvconsole::test
