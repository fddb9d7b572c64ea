// ServerState: everything the request threads, the watcher threads and the
// web interface of QVHttp share, with the six locks that guard it. One
// instance lives for the whole process; every thread gets a reference.
//
// Which lock guards what, and the one order in which locks are taken, is
// written in server_locks.h. In short: `settings`, `sql`, `serviceAutostart`,
// `onlineLines` and `webLines` under serverDataLock; `ctiCalls` under
// ctiListLock; `rings` under lineEventMutex; `listeners` under listenersLock;
// the registry under consoleRegistryLock (taken inside ConsoleRegistry).
// `languages`, the paths and the options are written during start-up only and
// read without a lock afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/console_ports.h"
#include "common/language_table.h"
#include "common/log_text.h"
#include "common/settings_data_file.h"
#include "common/sql_server_connection.h"
#include "common/sql_server_ini.h"
#include "platform/clock/clock.h"
#include "platform/service/service_control.h"
#include "server/console/console_registry.h"
#include "server/console/cti_helper.h"
#include "server/console/login_guard.h"
#include "server/console/push_delivery.h"
#include "server/console/server_locks.h"
#include "server/console/server_log.h"

namespace qvhttp {

class TempDataWatch;

namespace fs = std::filesystem;

struct ServerOptions {
    fs::path dataFolder;  // the DataFolder (QVManager)
    fs::path httpFolder;  // the server's own folder (QVHttpServer)
    qv::ConsolePorts ports;
    std::chrono::milliseconds ioTimeout{60000};  // read and send time-out of request connections
    std::size_t maxConnections = 256;            // request connections served at once
    std::size_t connectionsPerPeer = 16;         // ... from one address
    std::size_t reservedConnections = 32;        // ... of which only registered consoles take the last ones
    std::chrono::milliseconds fieldsWithin{10000};  // a request's fields must have arrived this long after its accept
    PushOptions push;                            // port taken from `ports`
    std::string systemctl{qv::platform::kSystemctlProgram};  // QV_SYSTEMCTL (tests)
    // The ODBC driver for the SQL Server and attributes appended to the
    // connection string: QV_SQL_DRIVER, QV_SQL_ATTRIBUTES (another server,
    // such as the test database).
    std::string sqlDriver{qv::kSqlServerOdbcDriver};
    std::string sqlAttributes;
    // The time every wait, period and time stamp of the server reads; null:
    // the real clock (tests put a ManualClock here).
    qv::platform::Clock* clock = nullptr;

    // The installed program's options: folders by RootFolderPath, ports from
    // QV_PORT_BASE, the request time-out from QV_IO_TIMEOUT_MS (tests).
    static ServerOptions FromEnvironment();
};

// A console that listens live (ListenerList): its address and the stop of
// its stream.
struct OnlineListener {
    std::string address;
    std::stop_source stop;
};

// A line that rings now (RingList): DeviceId, line index, blink state.
struct RingingLine {
    std::string deviceId;
    int line = 0;
    int blink = 0;
};

// A line that records now (OnlineLineList).
struct RecordingLine {
    std::string deviceId;
    std::uint8_t line = 0;
};

// A published CTI call (CtiCallList).
struct CtiCall {
    std::string key;
    std::string number;
    std::string other;
    std::uint8_t incoming = 0;
};

// A line of the web pages (WebLineList).
struct WebLine {
    std::string deviceId;
    int port = 0;
    std::string lineName;
    std::string number;
    std::string other;
    std::uint8_t incoming = 0;
};

class ServerState {
public:
    explicit ServerState(ServerOptions options);
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    const ServerOptions options;
    qv::platform::Clock& clock;  // options.clock, or the real clock
    const fs::path dataFolder;
    const fs::path httpFolder;
    ServerLog log;

    // The six locks, in their order (server_locks.h).
    RankedMutex webHandlerLock{"WebHandlerLock", LockRank::WebHandler, std::chrono::milliseconds(10000)};
    RankedMutex ctiListLock{"CtiListLock", LockRank::CtiList, std::chrono::milliseconds(5000)};
    RankedMutex serverDataLock{"ServerDataLock", LockRank::ServerData, std::nullopt};
    RankedMutex lineEventMutex{"LineEventMutex", LockRank::LineEvent, std::nullopt};
    RankedMutex listenersLock{"ListenersLock", LockRank::Listeners, std::nullopt};
    RankedMutex consoleRegistryLock{"ConsoleRegistryLock", LockRank::ConsoleRegistry, std::chrono::milliseconds(5000)};

    // serverDataLock
    qv::SettingsData settings;      // users (users[0] the administrator), general settings, target formats
    std::string settingsBytes;      // `data` as the server last read or wrote it
    qv::SqlServerSettings sql;      // empty server name: no SQL Server
    bool serviceAutostart = false;  // QVService's start type as last read or set
    std::vector<RecordingLine> onlineLines;
    std::vector<WebLine> webLines;

    // ctiListLock
    std::vector<CtiCall> ctiCalls;
    // lineEventMutex
    std::vector<RingingLine> rings;
    // listenersLock
    std::vector<OnlineListener> listeners;

    // Start-up only, then read-only.
    qv::LanguageTable languages;

    ConsoleRegistry registry;  // takes consoleRegistryLock itself
    LoginGuard logins;         // failed logins per address, the equal-cost check; its own lock
    qv::LogThrottle refusals;  // refused requests logged once a minute per address and reason; its own lock
    PushDelivery pushes;       // takes no server lock while it sends
    CtiHelper cti;             // QVCti and CtiThread; its own lock, a leaf
    // QVService's start type (systemctl); tests may put another in its place
    // before requests are served.
    std::unique_ptr<qv::platform::ServiceControl> serviceControl;
    std::shared_ptr<TempDataWatch> tempData;  // set by ThreadScan at start-up, before requests are served

    fs::path DataFile(std::string_view name) const { return dataFolder / name; }
};

}  // namespace qvhttp
