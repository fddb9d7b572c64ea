// The record manager's database pieces, owned together and plugged into the
// manager's hooks: the one writer of Records.db with the spool of rows it
// could not take (RecordsRows.spool in the DataFolder, retried every 5 s),
// the outside SQL Server rows with the spool of rows an unreachable server
// missed (ServerRows.spool, retried every minute), the mover's RecordSink built on
// them, and the factory of the retention thread (which deletes rows through
// the same writer).
//
// Use: construct before TForm1, Wire() the options TForm1 is made with, and
// UseSettings() its settings store before FormCreate(). Stop() before TForm1
// is destroyed (the spool reads its settings); destroy after TForm1 (its
// movers and retention threads are gone by then).
#pragma once

#include <atomic>
#include <chrono>
#include <string_view>
#include <filesystem>

#include "manager/database/call_row_sink.h"
#include "manager/database/call_row_writer.h"
#include "manager/database/server_rows.h"
#include "manager/database/server_spool.h"
#include "manager/manager_form.h"
#include "manager/manager_log.h"
#include "manager/retention/delete_file_th.h"

namespace qvmanager {

// The rows Records.db could not take, and how often they are tried again.
inline constexpr std::string_view kRecordsSpoolFileName = "RecordsRows.spool";
inline constexpr std::chrono::milliseconds kRecordsSpoolRetry{5000};

class DatabaseParts {
public:
    DatabaseParts(const std::filesystem::path& dataFolder, std::filesystem::path lockFolder)
        : log_(dataFolder),
          rows_(log_),
          server_({}, std::chrono::seconds(5), dataFolder.parent_path()),
          spool_(dataFolder / std::string(kServerSpoolFileName), log_),
          recordsSpool_(dataFolder / std::string(kRecordsSpoolFileName), log_, "Records.db"),
          sink_(rows_, &server_, log_, &spool_, &recordsSpool_),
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
        recordsSpool_.StartRetrying(
            [this]() -> SettingsSnapshot {
                const SettingsStore* current = store_.load();
                return current ? current->Get() : nullptr;
            },
            [this](const qv::SqlServerSettings&, const qv::CallRow& row) {
                // A row already there (its commit went through before a failure was reported) is not doubled.
                const SettingsStore* current = store_.load();
                const SettingsSnapshot settings = current ? current->Get() : nullptr;
                if (!settings) return ServerInsertResult{ServerInsert::Unreachable, 0, "no settings"};
                auto inserted = rows_.Insert(settings->data.databaseFolder, {row}, true);
                if (!inserted) return ServerInsertResult{ServerInsert::Unreachable, 0, inserted.error().message};
                return ServerInsertResult{ServerInsert::Written, *inserted, {}};
            },
            kRecordsSpoolRetry, [](const Settings& s) { return s.data.databaseInUse != 0; });
    }

    // Ends the spool's retries; before the settings store goes.
    void Stop() {
        spool_.StopRetrying();
        recordsSpool_.StopRetrying();
    }

    CallRowWriter& rows() { return rows_; }

private:
    ManagerLog log_;
    CallRowWriter rows_;
    ServerRowWriter server_;
    ServerRowSpool spool_;
    ServerRowSpool recordsSpool_;
    DatabaseSink sink_;
    std::filesystem::path lockFolder_;
    std::atomic<const SettingsStore*> store_{nullptr};
};

}  // namespace qvmanager
