// The record manager's database pieces, owned together and plugged into the
// manager's hooks: the one writer of Records.db, the outside SQL Server rows
// with the spool of rows an unreachable server missed (ServerRows.spool in
// the DataFolder, retried every minute), the mover's RecordSink built on
// them, and the factory of the retention thread (which deletes rows through
// the same writer).
//
// Use: construct before TForm1, Wire() the options TForm1 is made with, and
// UseSettings() its settings store before FormCreate(). Stop() before TForm1
// is destroyed (the spool reads its settings); destroy after TForm1 (its
// movers and retention threads are gone by then).
#pragma once

#include <atomic>
#include <filesystem>

#include "manager/database/call_row_sink.h"
#include "manager/database/call_row_writer.h"
#include "manager/database/server_rows.h"
#include "manager/database/server_spool.h"
#include "manager/manager_form.h"
#include "manager/manager_log.h"
#include "manager/retention/delete_file_th.h"

namespace qvmanager {

class DatabaseParts {
public:
    DatabaseParts(const std::filesystem::path& dataFolder, std::filesystem::path lockFolder)
        : log_(dataFolder),
          rows_(log_),
          server_({}, std::chrono::seconds(5), dataFolder.parent_path()),
          spool_(dataFolder / std::string(kServerSpoolFileName), log_),
          sink_(rows_, &server_, log_, &spool_),
          lockFolder_(std::move(lockFolder)) {}

    // Sets the row sink and the retention factory, unless the options have their own.
    void Wire(ManagerOptions& options) {
        if (!options.hooks.sink) options.hooks.sink = &sink_;
        if (!options.tasks.retention) {
            RetentionDeps deps;
            deps.log = &log_;
            deps.lockFolder = lockFolder_;
            deps.settings = [this]() -> SettingsSnapshot {
                const SettingsStore* store = store_.load();
                return store ? store->Get() : nullptr;
            };
            deps.rows = &rows_;
            options.tasks.retention = RetentionTaskFactory(std::move(deps));
        }
    }

    // Where retention reads the current database switch and folder, and the
    // spool the current server; starts the spool's retries.
    void UseSettings(const SettingsStore& store) {
        store_.store(&store);
        spool_.StartRetrying([this]() -> SettingsSnapshot {
                                 const SettingsStore* current = store_.load();
                                 return current ? current->Get() : nullptr;
                             },
                             [this](const qv::SqlServerSettings& sql, const qv::CallRow& row) {
                                 return server_.TryInsert(sql, row);
                             });
    }

    // Ends the spool's retries; before the settings store goes.
    void Stop() { spool_.StopRetrying(); }

    CallRowWriter& rows() { return rows_; }

private:
    ManagerLog log_;
    CallRowWriter rows_;
    ServerRowWriter server_;
    ServerRowSpool spool_;
    DatabaseSink sink_;
    std::filesystem::path lockFolder_;
    std::atomic<const SettingsStore*> store_{nullptr};
};

}  // namespace qvmanager
