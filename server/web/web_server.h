// The HTTP side of QVHttp: cpp-httplib on the web port (5519; QV_PORT_BASE
// + 2), every GET, HEAD and POST handed to the WebRouter.
//
// The server closes every connection after its reply (no keep-alive), sends
// no Server header, serves 64 connections at once from its pool, listens
// with a backlog of 128, waits at most 10 s for a read or a send, answers
// 414 to a request line past 8 KiB and 413 to a body past 64 KiB. The
// request line's target and the raw body are cut into parameters in their
// order (web_request.h): the library's own parameters are sorted by name.
//
// Listen binds the port (before start-up, like the request port); Start
// serves from a thread of its own once the server's state is loaded; Stop
// ends serving and joins.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/result.h"
#include "server/web/web_login_guard.h"
#include "server/web/web_records_routes.h"
#include "server/web/web_router.h"

namespace httplib {
class Server;
}

namespace qvhttp {
class ServerState;
}

namespace qvhttp::web {

struct WebServerOptions {
    int poolThreads = 64;
    int backlog = 128;
    int timeoutSeconds = 10;
    std::size_t bodyLimit = 64 * 1024;
    WebRouterOptions router;
};

class WebServer {
public:
    WebServer(ServerState& state, std::unique_ptr<WebRecordsRoutes> records = nullptr,
              std::unique_ptr<WebLoginGuard> guard = nullptr, WebServerOptions options = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds 0.0.0.0:`port` (0: any free port) and listens.
    qv::Status Listen(std::uint16_t port);
    void Start();
    void Stop();

    std::uint16_t port() const { return port_; }
    WebRouter& router() { return router_; }

private:
    std::unique_ptr<WebRecordsRoutes> records_;
    std::unique_ptr<WebLoginGuard> guard_;
    WebServerOptions options_;
    WebRouter router_;
    std::unique_ptr<httplib::Server> http_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> finished_{false};
};

}  // namespace qvhttp::web
