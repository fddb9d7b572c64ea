#include "server/console/server_form.h"

#include <filesystem>

#include "server/console/language_store.h"
#include "server/console/request_cycle.h"
#include "server/console/settings_store.h"

namespace qvhttp {

TForm1::TForm1(ServerOptions options, StartupHooks hooks) : state_(std::move(options)), hooks_(std::move(hooks)) {
    state_.cti.SetWatcherFactory([this]() -> std::unique_ptr<ServerWorker> {
        return hooks_.makeCtiWatcher ? hooks_.makeCtiWatcher(state_) : nullptr;
    });
}

TForm1::~TForm1() { Stop(); }

qv::Status TForm1::Listen() {
    ConnectionLimits limits;
    limits.total = state_.options.maxConnections;
    limits.perPeer = state_.options.connectionsPerPeer;
    limits.reserved = state_.options.reservedConnections;
    limits.fieldsWithin = state_.options.fieldsWithin;
    limits.isReserved = [this](const std::string& peer) { return state_.registry.ConsoleUserOf(peer).has_value(); };
    limits.log = [this](const std::string& line) { state_.log.Write(line); };
    auto server = ConsoleServer::Listen(state_.options.ports.request, std::move(limits),
                                        [this](qv::platform::Connection& c) { ServerExecute(state_, c); });
    if (!server) return tl::unexpected(server.error());
    server_ = std::move(*server);
    return {};
}

void TForm1::FormCreate() {
    namespace fs = std::filesystem;
    LoadSqlServerSettings(state_);
    const fs::path restart = state_.DataFile(kRestartFlagName);
    std::error_code ec;
    if (fs::exists(restart, ec)) state_.registry.ReloadConsoleRegistry(restart);
    LoadSettings(state_);
    LoadLanguages(state_);
    state_.logins.Prepare();
    if (hooks_.startWatchers) workers_ = hooks_.startWatchers(state_);
    if (fs::exists(restart, ec)) {
        fs::remove(restart, ec);
    } else {
        std::int32_t source = 0;
        {
            std::lock_guard lock(state_.serverDataLock);
            source = state_.settings.numberSource;
        }
        if (source == 3) state_.cti.Start();
    }
    state_.log.Write(" QVHttp запущен, порт " + std::to_string(state_.options.ports.request));
}

void TForm1::Serve() {
    if (server_) server_->Start();
}

void TForm1::Stop() {
    if (stopped_) return;
    stopped_ = true;
    if (server_) server_->Stop();
    for (auto& worker : workers_) worker->RequestStop();
    workers_.clear();
    state_.cti.Stop();
}

}  // namespace qvhttp
