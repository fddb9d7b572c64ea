// DatabaseSink: the database rows of a stored recording (the mover's
// RecordSink). Builds the recording's CallRows, writes them to Records.db
// through the CallRowWriter when the settings' database switch is on, and
// writes each of them as a row of the outside SQL Server when SqlServerIni
// names a server.
//
// A segment of a recording split at transfers has one row: its own start,
// length, extension and IEXT. The rows of one recording stored whole
// (CallRowsFor), each with the
// recording's line name, DATE and TIME of the start its stored name carries,
// NUMBER and CALLERID of its call data, COMMENT " " and NOTAUTODEL 0:
//  - no extension or one: one row, that EXT (or empty), IEXT 0, the whole
//    LENGTH;
//  - several, number source 1 (billing): the first extension with the whole
//    LENGTH and IEXT 0, then one row per further extension k at the start
//    plus k seconds, LENGTH 00:00:00, IEXT 2;
//  - several, number source 3 (CTI): one row per part between transfers
//    (start and length of the part), the first IEXT 0, the others IEXT 2;
//  - several, any other source: one row with the first extension, IEXT 0,
//    so that no stored recording is without its row.
// A recording whose earlier store was interrupted (recovered) takes its call
// data from its trailer and its length from its header (a segment comes with
// both); its Records.db rows
// are written only where none exist yet, and its server rows only when its
// Records.db row was missing too (with the database switch off: always).
//
// Failures: a Records.db write that the writer gave up on is logged with
// every value of every row and the rows wait in the Records.db spool
// (RecordsRows.spool), written once the database works again; while it
// holds rows, new rows join it behind them; a server row that failed is logged with the
// recording and the reason (never the password). A server row the server
// could not be reached for goes to the spool (ServerRowSpool), and while the
// spool holds rows every new server row joins it behind them, so the rows
// reach the server later, in order. The recording stays stored.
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
