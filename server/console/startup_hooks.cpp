// The wiring of the server's long-lived threads into start-up: each watcher
// adds its start here, in the order ThreadScan, DataThread, IpNumberTh; the
// CTI event watcher gives its factory.
#include "common/root_folder.h"
#include "server/console/cti_thread.h"
#include "server/console/data_thread.h"
#include "server/console/ip_number_thread.h"
#include "server/console/server_form.h"
#include "server/console/tempdata_watch.h"
#include "server/console/thread_scan.h"

namespace qvhttp {

StartupHooks DefaultStartupHooks() {
    StartupHooks hooks;
    hooks.startWatchers = [](ServerState& state) {
        std::vector<std::unique_ptr<ServerWorker>> workers;
        state.tempData = std::make_shared<TempDataWatch>(state.dataFolder / std::string(qv::kTempDataFolderName), state.log);
        workers.push_back(std::make_unique<ThreadScan>(state, state.tempData));
        workers.push_back(std::make_unique<DataThread>(state));
        workers.push_back(std::make_unique<IpNumberTh>(state));
        return workers;
    };
    hooks.makeCtiWatcher = [](ServerState& state) -> std::unique_ptr<ServerWorker> { return CtiThread::Start(state); };
    return hooks;
}

}  // namespace qvhttp
