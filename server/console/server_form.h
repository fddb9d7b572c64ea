// QVHttp's main object: the shared state, the request server and the
// long-lived threads, started in this order by FormCreate:
//   1. the locks (built with the ServerState)
//   2. `sql server.ini` into the SQL Server settings
//   3. with the flag file `restart` in the DataFolder: the ConsoleRegistry
//      reloaded from `ondata`, the flag deleted
//   4. formats: dates "dd.mm.yyyy", times "hh:mm:ss" (common/text.h, fixed)
//   5. the DataFolder (from the options)
//   6. LoadSettings (`data`)
//   7. LoadLanguages (Language.db); the login guard's dummy hash made
//   8. the CTI helper marked not running
//   9. the watcher threads, through StartupHooks::startWatchers
//  10. if `restart` exists again, it is deleted and nothing more starts;
//      otherwise, with number source 3, the CTI helper: CtiThread (through
//      StartupHooks::makeCtiWatcher) and `qvcti` from the server's folder.
// The request port listens from Listen on (before FormCreate), but requests
// are accepted only by Serve, after FormCreate: a request sent during
// start-up waits in the backlog and is answered once start-up is done.
//
// Stop (SIGTERM): the request server first (no new requests; open ones are
// shut down), then the watchers, then the CTI helper. Nothing is written or
// deleted; the registry survives in `ondata`.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/result.h"
#include "server/console/console_server.h"
#include "server/console/server_state.h"
#include "server/console/server_worker.h"

namespace qvhttp {

// Where later parts of the server plug their threads into start-up.
struct StartupHooks {
    // Step 9: starts ThreadScan, DataThread and IpNumberTh, in this order, and
    // hands them over running.
    std::function<std::vector<std::unique_ptr<ServerWorker>>(ServerState&)> startWatchers;
    // Step 10: makes a running CtiThread; called at every start of the CTI
    // helper (start-up and the general settings save).
    std::function<std::unique_ptr<ServerWorker>(ServerState&)> makeCtiWatcher;
};

// The program's wiring of the hooks (startup_hooks.cpp).
StartupHooks DefaultStartupHooks();

class TForm1 {
public:
    TForm1(ServerOptions options, StartupHooks hooks);
    ~TForm1();  // Stop
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Opens the request port; an error when it cannot be bound.
    qv::Status Listen();
    // Start-up, steps 1 to 10.
    void FormCreate();
    // Starts serving requests.
    void Serve();
    void Stop();

    ServerState& state() { return state_; }
    std::uint16_t requestPort() const { return server_ ? server_->port() : 0; }

private:
    ServerState state_;
    StartupHooks hooks_;
    std::unique_ptr<ConsoleServer> server_;
    std::vector<std::unique_ptr<ServerWorker>> workers_;
    bool stopped_ = false;
};

}  // namespace qvhttp
