#include "server/console/server_state.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "common/root_folder.h"

namespace qvhttp {

namespace {

std::optional<long> EnvNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    long value = 0;
    const char* end = text + std::strlen(text);
    auto [at, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || at != end || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

ServerOptions ServerOptions::FromEnvironment() {
    ServerOptions o;
    o.dataFolder = qv::RootFolderPath(qv::kDataFolderName);
    o.httpFolder = qv::RootFolderPath(qv::kHttpFolderName);
    o.ports = qv::ConsolePortsFromEnvironment();
    if (auto ms = EnvNumber("QV_IO_TIMEOUT_MS")) o.ioTimeout = std::chrono::milliseconds(*ms);
    if (const char* systemctl = std::getenv("QV_SYSTEMCTL"); systemctl && *systemctl) o.systemctl = systemctl;
    if (const char* driver = std::getenv("QV_SQL_DRIVER"); driver && *driver) o.sqlDriver = driver;
    if (const char* attributes = std::getenv("QV_SQL_ATTRIBUTES")) o.sqlAttributes = attributes;
    return o;
}

ServerState::ServerState(ServerOptions o)
    : options(std::move(o)),
      clock(options.clock ? *options.clock : qv::platform::RealClock()),
      dataFolder(options.dataFolder),
      httpFolder(options.httpFolder),
      log(options.httpFolder, clock),
      registry(consoleRegistryLock, options.dataFolder / kOnlineConsoleListName, log),
      logins([this] { return LoginGuard::TimePoint(std::chrono::milliseconds(clock.NowMs())); }),
      pushes(registry,
             [&] {
                 PushOptions p = options.push;
                 p.port = options.ports.push;
                 return p;
             }(),
             log),
      cti(options.httpFolder / kCtiProgramName, log),
      serviceControl(std::make_unique<qv::platform::SystemctlServiceControl>(options.systemctl)) {
    registry.OnRemoved([this](const std::string& address) { pushes.Forget(address); });
}

}  // namespace qvhttp
