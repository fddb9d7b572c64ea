#include "server/web/web_server.h"

#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/fs/file.h"
#include "platform/net/listen_backlog.h"
#include "server/console/server_state.h"

namespace qvhttp::web {

namespace {

WebRequest FromHttp(const httplib::Request& req) {
    WebRequest request;
    request.document = req.path;
    request.parameters =
        RequestParameters(req.target, req.body, req.method == "POST" && IsFormContentType(req.get_header_value("Content-Type")));
    request.host = req.get_header_value("Host");
    request.clientAddress = req.remote_addr;
    request.serverAddress = req.local_addr + ":" + std::to_string(req.local_port);
    // Each Cookie header in turn: the first well-formed session cookie counts.
    for (std::size_t i = 0, n = req.get_header_value_count("Cookie"); i < n && !request.sessionKey; ++i)
        request.sessionKey = SessionCookie(req.get_header_value("Cookie", i));
    return request;
}

constexpr std::size_t kFileChunk = 64 * 1024;

// A file reply: its length and bytes as the library asks for them (it cuts
// the byte ranges of a Range header from these). The file goes when the
// library is done with the reply, sent or not.
void SendFile(const WebReply& reply, httplib::Response& res) {
    const std::filesystem::path path = reply.sentFile;
    auto opened = qv::platform::File::Open(path, qv::platform::File::Mode::Read);
    auto info = opened ? opened->Info() : qv::Result<qv::platform::FileInfo>(qv::Fail(opened.error().message));
    if (!info) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        res.status = 200;
        res.set_content("", kHtml);
        return;
    }
    auto file = std::make_shared<qv::platform::File>(std::move(*opened));
    // The status is left to the library: 206 when it sends a range.
    res.set_content_provider(
        static_cast<std::size_t>(info->size), reply.contentType,
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::vector<std::uint8_t> chunk(std::min(length, kFileChunk));
            auto read = file->ReadAt(offset, chunk);
            if (!read || *read == 0) return false;
            return sink.write(reinterpret_cast<const char*>(chunk.data()), *read);
        },
        [file, path](bool) mutable {
            *file = qv::platform::File();
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        });
}

void ToHttp(const WebReply& reply, httplib::Response& res) {
    if (!reply.sentFile.empty()) return SendFile(reply, res);
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType);
    if (reply.sessionKey)
        res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + *reply.sessionKey + "; Path=/; HttpOnly; SameSite=Lax");
}

}  // namespace

WebServer::WebServer(ServerState& state, std::unique_ptr<WebRecordsRoutes> records, std::unique_ptr<WebLoginGuard> guard,
                     WebServerOptions options)
    : records_(std::move(records)),
      guard_(guard ? std::move(guard) : std::make_unique<SharedWebLoginGuard>(state.logins)),
      options_(options),
      router_(state, *guard_, records_.get(), options.router),
      http_(std::make_unique<httplib::Server>()) {
    const int threads = options_.poolThreads;
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http_->set_keep_alive_max_count(1);
    http_->set_read_timeout(options_.timeoutSeconds, 0);
    http_->set_write_timeout(options_.timeoutSeconds, 0);
    http_->set_payload_max_length(options_.bodyLimit);
    // The options hook is the one place the library shows its listening
    // socket; it is kept to raise the backlog once the library has listened.
    http_->set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        listenFd_ = sock;
    });
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { ToHttp(router_.Handle(FromHttp(req)), res); };
    http_->Get(".*", handler);
    http_->Post(".*", handler);
    http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        std::string text = "request failed";
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content(text, "text/plain");
    });
}

WebServer::~WebServer() { Stop(); }

qv::Status WebServer::Listen(std::uint16_t port) {
    if (port == 0) {
        const int bound = http_->bind_to_any_port("0.0.0.0");
        if (bound < 0) return qv::Fail("cannot listen on a web port");
        port_ = static_cast<std::uint16_t>(bound);
    } else {
        if (!http_->bind_to_port("0.0.0.0", port)) return qv::Fail("cannot listen on web port " + std::to_string(port));
        port_ = port;
    }
    return qv::platform::RaiseListenBacklog(listenFd_, options_.backlog);
}

void WebServer::Start() {
    if (thread_.joinable() || port_ == 0) return;
    finished_ = false;
    thread_ = std::thread([this] {
        http_->listen_after_bind();
        finished_ = true;
    });
}

void WebServer::Stop() {
    if (!thread_.joinable()) return;
    // The library's stop only acts once its loop runs.
    while (!http_->is_running() && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->stop();
    thread_.join();
}

}  // namespace qvhttp::web
