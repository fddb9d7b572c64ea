// ServerRowSpool: the outside-server rows that could not be written while
// the server was unreachable, kept in arrival order in a file of the
// DataFolder and sent again later, each once, in the same order. The rows
// Records.db could not take wait the same way, in a spool of their own.
//
// Rows join the spool when the server cannot be reached (the connection
// fails or is lost); while the spool holds rows, new rows join it behind
// them instead of going straight to the server, so the server receives
// them in the order the calls were stored. A round sends the rows from the
// oldest on until one finds the server unreachable again; a row the server
// takes, or refuses for a reason of its own (logged), leaves the spool. The
// file is rewritten (temporary name, then rename) after each row that left
// and appended to for each new row, so a restart sends no row twice and
// loses none; rows a crash left half-written at the end of the file are
// dropped at load (logged).
//
// The retry thread makes a round once the settings are loaded and then
// every `interval` (a minute), with the SqlServerIni values current at
// that moment. No lock is held while a row is sent.
//
// File format: one row per line, its fields CO, DATE, TIME, LENGTH, EXT,
// IEXT, NUMBER, CALLERID separated by tabs; '\', tab, CR and LF in a field
// are written as \\, \t, \r and \n.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/calls_table.h"
#include "manager/database/server_rows.h"
#include "manager/manager_log.h"
#include "manager/settings.h"
#include "manager/manager_locks.h"

namespace qvmanager {

inline constexpr std::string_view kServerSpoolFileName = "ServerRows.spool";

std::string SpoolLine(const qv::CallRow& row);
std::optional<qv::CallRow> ParseSpoolLine(std::string_view line);

class ServerRowSpool {
public:
    using Send = std::function<ServerInsertResult(const qv::SqlServerSettings&, const qv::CallRow&)>;

    // `target` names where the rows go, in the log lines ("SQL Server", "Records.db").
    ServerRowSpool(std::filesystem::path file, ManagerLog& log, std::string target = "SQL Server");
    ~ServerRowSpool();  // StopRetrying()

    bool Pending() const;
    std::size_t size() const;
    void Add(const qv::CallRow& row);

    // One round; how many rows left the spool.
    std::size_t Retry(const qv::SqlServerSettings& sql, const Send& send);

    // Starts the retry thread: a round whenever `due` says the settings of
    // the moment have a place for the rows (default: SqlServerIni names a server).
    void StartRetrying(std::function<SettingsSnapshot()> settings, Send send,
                       std::chrono::milliseconds interval = std::chrono::minutes(1),
                       std::function<bool(const Settings&)> due = {});
    void StopRetrying();

private:
    void Save();  // with mutex_ held

    const std::filesystem::path file_;
    ManagerLog& log_;
    const std::string target_;
    mutable RankedMutex mutex_{"SpoolRows", ManagerLock::SpoolRows};  // guards rows_ and the file (a leaf; nothing is sent under it)
    std::deque<qv::CallRow> rows_;
    RankedMutex roundMutex_{"SpoolRound", ManagerLock::SpoolRound};  // one round at a time
    RankedMutex waitMutex_{"SpoolWait", ManagerLock::SpoolWait};
    std::condition_variable_any wake_;
    std::jthread thread_;
};

}  // namespace qvmanager
