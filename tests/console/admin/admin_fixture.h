// What the administration pages' tests share: a RequestSender that sends
// each request over a real loopback connection (connect, write, close, as the
// console does), a listener that keeps every request it receives, prompts
// that note their messages instead of blocking, and the built-in texts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QString>
#include <QStringList>

#include "console/records/admin/admin_interfaces.h"
#include "platform/net/connection.h"

namespace qvconsole::admin::test {

// Sends to 127.0.0.1:`port` from `from`; `written` false when the connection
// or the write failed. Each request is also noted.
class LoopbackSender : public RequestSender {
public:
    LoopbackSender(std::string from, std::uint16_t port) : from_(std::move(from)), port_(port) {}
    void Send(std::string request, std::function<void(bool written)> written) override;
    void SetPort(std::uint16_t port) { port_ = port; }
    std::vector<std::string> sent;

private:
    std::string from_;
    std::uint16_t port_;
};

// A listener on 127.0.0.1 keeping each connection's bytes until the peer closed.
class CaptureServer {
public:
    CaptureServer();
    ~CaptureServer();
    std::uint16_t port() const { return port_; }
    // Waits until `count` requests arrived; all of them.
    std::vector<std::string> WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::size_t Count();

private:
    void Run(std::stop_token stop);
    qv::platform::Listener listener_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> requests_;
    std::jthread thread_;
};

// A port where nothing listens.
std::uint16_t ClosedPort();

class NotingPrompts : public AdminPrompts {
public:
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    std::optional<QString> ChooseFolder(QWidget*, const QString& start) override {
        folderAsked.push_back(start);
        return chosenFolder;
    }
    QStringList messages;
    std::vector<QString> folderAsked;
    std::optional<QString> chosenFolder;
};

// A field of `width` bytes: the Windows-1251 text, then zero bytes.
std::string Field(const std::string& cp1251, std::size_t width);
// UTF-8 to Windows-1251 for the hand-written fields.
std::string Cp(const std::string& utf8);

// Where screenshots go, made on first use.
std::string ScreenshotPath(const std::string& name);

}  // namespace qvconsole::admin::test
