// DeleteRecords (n): deletes a list of recordings, each its stored file (one
// attempt; a missing or busy file is passed over) and then its rows. Every
// record is read before anything is deleted, so no lock waits on the
// network; a connection that ends early still has the records read whole
// deleted. A record whose key names no file of VoiceData, or that the
// requester's allowed internal numbers do not cover, is left alone and
// logged. Nothing is written back.
#include <system_error>

#include "common/protocol_io.h"
#include "server/console/records/record_access.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

constexpr std::size_t kCountWidth = 10, kLineWidth = 30, kDateTimeWidth = 30, kNumberWidth = 50;

struct ReadRecord {
    std::string line, dateTime;
};

// Deletes one record; an error only for a failed database statement.
qv::Status DeleteOne(ServerState& state, const RecordRequestView& view, qv::CallsTable* table,
                     const ReadRecord& record) {
    auto key = KeyFromDateTime(record.line, record.dateTime);
    if (!key) {
        state.log.Write(" Запрос DeleteRecords: запись не удалена: " + key.error().message);
        return {};
    }
    auto path = PermittedRecordingPath(view, *key);
    if (!path) {
        state.log.Write(" Запрос DeleteRecords: запись не удалена: " + path.error().message);
        return {};
    }
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    if (!table) return {};
    auto tx = table->Begin();
    if (!tx) return tl::unexpected(tx.error());
    if (auto deleted = tx->Delete(key->DatabaseKey()); !deleted) return tl::unexpected(deleted.error());
    return tx->Commit();
}

}  // namespace

qv::Status DeleteRecords(RequestContext& request) {
    auto count = qv::ReadIntField(request.connection, kCountWidth);
    if (!count) return tl::unexpected(count.error());
    std::vector<ReadRecord> records;
    qv::Status reading;
    for (std::int32_t i = 0; i < *count && reading; ++i) {
        ReadRecord record;
        auto line = qv::ReadField(request.connection, kLineWidth);
        auto dateTime = line ? qv::ReadField(request.connection, kDateTimeWidth) : line;
        auto number = dateTime ? qv::ReadField(request.connection, kNumberWidth) : dateTime;
        auto caller = number ? qv::ReadField(request.connection, kNumberWidth) : number;
        if (!caller) {
            reading = tl::unexpected(caller.error());
            break;
        }
        records.push_back({std::move(*line), std::move(*dateTime)});
    }
    if (records.empty()) return reading;

    auto view = ViewForUser(request.state, request.user);
    if (!view) return qv::Fail("пользователь " + request.user + " больше не может удалять записи");
    std::optional<qv::CallsTable> table;
    if (view->databaseInUse) {
        auto opened = qv::CallsTable::Open(qv::RecordsDbPath(view->databaseFolder), qv::CallsTable::OpenMode::Existing);
        if (!opened) return tl::unexpected(opened.error());
        table = std::move(*opened);
    }
    for (const ReadRecord& record : records)
        if (auto done = DeleteOne(request.state, *view, table ? &*table : nullptr, record); !done) return done;
    return reading;
}

}  // namespace qvhttp
