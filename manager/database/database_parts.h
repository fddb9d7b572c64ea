// The record manager's database pieces, owned together and plugged into the
// manager's hooks: the one writer of Records.db, the outside SQL Server rows,
// the mover's RecordSink built on both, and the factory of the retention
// thread (which deletes rows through the same writer).
//
// Use: construct before TForm1, Wire() the options TForm1 is made with, and
// UseSettings() its settings store before FormCreate(). Destroy after TForm1
// (its movers and retention threads are gone by then).
#pragma once

#include <atomic>
#include <filesystem>

#include "manager/database/call_row_sink.h"
#include "manager/database/call_row_writer.h"
#include "manager/database/server_rows.h"
#include "manager/manager_form.h"
#include "manager/manager_log.h"
#include "manager/retention/delete_file_th.h"

namespace qvmanager {

class DatabaseParts {
public:
    DatabaseParts(const std::filesystem::path& dataFolder, std::filesystem::path lockFolder)
        : log_(dataFolder), rows_(log_), sink_(rows_, &server_, log_), lockFolder_(std::move(lockFolder)) {}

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

    // Where retention reads the current database switch and folder.
    void UseSettings(const SettingsStore& store) { store_.store(&store); }

    CallRowWriter& rows() { return rows_; }

private:
    ManagerLog log_;
    CallRowWriter rows_;
    ServerRowWriter server_;
    DatabaseSink sink_;
    std::filesystem::path lockFolder_;
    std::atomic<const SettingsStore*> store_{nullptr};
};

}  // namespace qvmanager
