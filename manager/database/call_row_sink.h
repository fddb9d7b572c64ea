// DatabaseSink: the database rows of a stored recording (the mover's
// RecordSink). Builds the recording's CallRows (CallRowsFor: one row, or one
// per extension or transfer part by number source), writes them to Records.db
// through the CallRowWriter when the database switch is on, and to the outside
// SQL Server when SqlServerIni names one. A recovered recording's rows are
// written only where none exist yet.
// Failures never unstore the recording: a Records.db batch the writer gave up
// on is logged with every value and waits in RecordsRows.spool; a server row
// that failed is logged (never the password) and, when the server could not
// be reached, waits in ServerRowSpool; rows join a non-empty spool behind it.
// Which rows a recording gets: docs/manager.md.
#pragma once

#include <cstdint>
#include <vector>

#include "common/calls_table.h"
#include "manager/database/call_row_writer.h"
#include "manager/database/server_rows.h"
#include "manager/database/server_spool.h"
#include "manager/manager_log.h"
#include "manager/mover_hooks.h"

namespace qvmanager {

std::vector<qv::CallRow> CallRowsFor(const StoredRecord& record, std::int32_t numberSource);

class DatabaseSink final : public RecordSink {
public:
    // `server` null: no server rows; `spool` null: rows of an unreachable server are only logged;
    // `recordsSpool` null: rows Records.db refused are only logged.
    DatabaseSink(CallRowWriter& rows, ServerRowWriter* server, ManagerLog& log, ServerRowSpool* spool = nullptr,
                 ServerRowSpool* recordsSpool = nullptr)
        : rows_(rows), server_(server), log_(log), spool_(spool), recordsSpool_(recordsSpool) {}

    void RecordStored(const StoredRecord& record, const Settings& settings) override;

private:
    CallRowWriter& rows_;
    ServerRowWriter* server_;
    ManagerLog& log_;
    ServerRowSpool* spool_;
    ServerRowSpool* recordsSpool_;
};

}  // namespace qvmanager
