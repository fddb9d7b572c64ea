// The wiring of the server's long-lived threads into start-up: each watcher
// adds its start here, in the order ThreadScan, DataThread, IpNumberTh; the
// CTI event watcher gives its factory.
#include "server/console/cti_thread.h"
#include "server/console/server_form.h"

namespace qvhttp {

StartupHooks DefaultStartupHooks() {
    StartupHooks hooks;
    hooks.startWatchers = [](ServerState&) {
        std::vector<std::unique_ptr<ServerWorker>> workers;
        return workers;
    };
    hooks.makeCtiWatcher = [](ServerState& state) -> std::unique_ptr<ServerWorker> { return CtiThread::Start(state); };
    return hooks;
}

}  // namespace qvhttp
