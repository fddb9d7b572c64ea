// QueryRecords (d): the console asks for the recordings of a date and time
// range; nothing is written on the request connection, the whole answer goes
// to the console's push port as one RecordsResultPush: "f", then "y" and the
// database form (records/record_query.h) when the settings' database switch
// is on, "n" and the folder scan (records/folder_scan.h) when it is off.
//
// Order: the requester's user and settings are copied under ServerDataLock
// first (a user gone or inactive gets nothing and nothing is read), then the
// ten fields are read, the push connection is opened, the rows are gathered
// from a read-only connection to Records.db (WAL: the record manager keeps
// writing meanwhile) and only then sent, with no lock held. A database that
// cannot be opened or read ends the answer as an empty one ("y", "0", "0"), so
// the console never waits for an end that does not come.
#include "common/protocol_field.h"
#include "common/protocol_io.h"
#include "platform/mutex/named_mutex.h"
#include "server/console/records/folder_scan.h"
#include "server/console/records/record_query.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

constexpr std::size_t kPushFieldWidth = 2;

qv::Result<QueryRecordsFields> ReadQueryFields(qv::platform::Connection& c) {
    QueryRecordsFields f;
    struct Field {
        std::string* text;
        std::size_t width;
    };
    const Field fields[] = {{&f.fromDate, kQueryDateWidth},      {&f.fromTime, kQueryDateWidth},
                            {&f.toDate, kQueryDateWidth},        {&f.toTime, kQueryDateWidth},
                            {&f.linesSwitch, kQuerySwitchWidth}, {&f.lines, kQueryListWidth},
                            {&f.extensionsSwitch, kQuerySwitchWidth}, {&f.extensions, kQueryListWidth},
                            {&f.numbersSwitch, kQuerySwitchWidth},    {&f.numbers, kQueryListWidth}};
    for (const Field& field : fields) {
        auto text = qv::ReadField(c, field.width);
        if (!text) return tl::unexpected(text.error());
        *field.text = std::move(*text);
    }
    return f;
}

// The database form after "f" and "y": the rows gathered, then sent.
qv::Status SendDatabaseAnswer(ServerState& state, qv::platform::Connection& push, const RecordRequestView& view,
                              const QueryKeys& keys) {
    if (!keys.valid) return push.WriteAll(EmptyDatabaseResultBytes());
    auto table = qv::CallsTable::Open(qv::RecordsDbPath(view.databaseFolder), qv::CallsTable::OpenMode::ReadOnly);
    if (!table) {
        state.log.Write(" Запрос QueryRecords: база записей не открыта: " + table.error().message);
        return push.WriteAll(EmptyDatabaseResultBytes());
    }
    RecordRowLoop loop(keys, view.restriction);
    auto read = table->ForEachInRange(keys.fromDateKey, keys.fromTimeText, keys.toDateKey, keys.toTimeText,
                                      [&](const qv::CallRow& row) {
                                          if (QueryAdmits(row, keys)) loop.Add(row);
                                      });
    if (!read) {
        state.log.Write(" Запрос QueryRecords: база записей не прочитана: " + read.error().message);
        return push.WriteAll(EmptyDatabaseResultBytes());
    }
    const std::size_t processed = loop.processed();
    const std::string texts = loop.Finish();
    return SendDatabaseResult(push, ProgressValues(processed), texts);
}

}  // namespace

qv::Status QueryRecords(RequestContext& request) {
    auto view = ViewForUser(request.state, request.user);
    if (!view) return qv::Fail("пользователь " + request.user + " больше не может запрашивать записи");
    auto fields = ReadQueryFields(request.connection);
    if (!fields) return tl::unexpected(fields.error());
    const QueryKeys keys = DeriveQueryKeys(*fields);

    auto push = request.state.pushes.OpenConsoleConnection(request.peer);
    if (!push) return tl::unexpected(push.error());
    const bool database = view->databaseInUse;
    if (auto sent = push->WriteAll(qv::FieldBytes("f", kPushFieldWidth) + qv::FieldBytes(database ? "y" : "n", kPushFieldWidth));
        !sent)
        return sent;
    qv::Status done;
    if (database) {
        done = SendDatabaseAnswer(request.state, *push, *view, keys);
    } else {
        done = RunFolderScan(*push, view->storageRoot, qv::platform::InstallLockFolder(request.state.dataFolder.parent_path()),
                             keys, view->restriction);
    }
    push->Shutdown();
    return done;
}

}  // namespace qvhttp
