#include "tests/console/admin/admin_fixture.h"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/text.h"

namespace qvconsole::admin::test {

using namespace std::chrono_literals;

void LoopbackSender::Send(std::string request, std::function<void(bool written)> written) {
    sent.push_back(request);
    auto c = qv::platform::Connection::Connect("127.0.0.1", port_, 5s, from_);
    if (!c) return written(false);
    const bool ok = static_cast<bool>(c->WriteAll(request));
    c->Close();
    written(ok);
}

CaptureServer::CaptureServer() {
    auto l = qv::platform::Listener::Listen("127.0.0.1", 0);
    if (!l) throw std::runtime_error(l.error().message);
    listener_ = std::move(*l);
    port_ = listener_.port();
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

CaptureServer::~CaptureServer() {
    thread_.request_stop();
    listener_.Shutdown();
}

void CaptureServer::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto c = listener_.Accept();
        if (!c) return;
        (void)c->SetTimeouts(20s, 20s);
        std::string all;
        char buffer[4096];
        for (;;) {
            auto n = c->ReadSome(buffer);
            if (!n || *n == 0) break;
            all.append(buffer, *n);
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(all));
        }
        arrived_.notify_all();
    }
}

std::vector<std::string> CaptureServer::WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    return requests_;
}

std::size_t CaptureServer::Count() {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::uint16_t ClosedPort() {
    auto l = qv::platform::Listener::Listen("127.0.0.1", 0);
    if (!l) throw std::runtime_error(l.error().message);
    return l->port();  // closed when `l` goes
}

std::string Field(const std::string& cp1251, std::size_t width) {
    std::string f = cp1251.substr(0, width);
    f.resize(width, '\0');
    return f;
}

std::string Cp(const std::string& utf8) { return qv::Utf8ToCp1251(utf8); }

std::string ScreenshotPath(const std::string& name) {
    std::filesystem::create_directories(QV_SCREENSHOT_DIR);
    return std::string(QV_SCREENSHOT_DIR) + "/" + name + ".png";
}

}  // namespace qvconsole::admin::test
