// SetKeepRecord (r): protects a recording from the record manager's
// automatic deletion ("1": mark 'N' and NOTAUTODEL 1) or lifts the protection
// (mark 'I', NOTAUTODEL 0). A file that cannot be written keeps its mark and
// the database is still updated. Nothing is written back.
#include "common/protocol_io.h"
#include "common/record_trailer.h"
#include "server/console/records/record_access.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {
constexpr std::size_t kLineWidth = 30, kDateTimeWidth = 30, kFlagWidth = 1;
}  // namespace

qv::Status SetKeepRecord(RequestContext& request) {
    auto line = qv::ReadField(request.connection, kLineWidth);
    if (!line) return tl::unexpected(line.error());
    auto dateTime = qv::ReadField(request.connection, kDateTimeWidth);
    if (!dateTime) return tl::unexpected(dateTime.error());
    auto flag = qv::ReadField(request.connection, kFlagWidth);
    if (!flag) return tl::unexpected(flag.error());
    const bool keep = !flag->empty() && (*flag)[0] == '1';

    auto key = KeyFromDateTime(*line, *dateTime);
    if (!key) return tl::unexpected(key.error());
    auto view = ViewForUser(request.state, request.user);
    if (!view) return qv::Fail("пользователь " + request.user + " больше не может защищать записи");
    auto path = PermittedRecordingPath(*view, *key);
    if (!path) return tl::unexpected(path.error());

    if (auto marked = qv::SetKeepMark(*path, keep); !marked)
        request.state.log.Write(" Запрос SetKeepRecord: отметка не записана в файл: " + marked.error().message);
    if (!view->databaseInUse) return {};
    auto table = qv::CallsTable::Open(qv::RecordsDbPath(view->databaseFolder), qv::CallsTable::OpenMode::Existing);
    if (!table) return tl::unexpected(table.error());
    auto tx = table->Begin();
    if (!tx) return tl::unexpected(tx.error());
    if (auto set = tx->SetNotAutoDel(key->DatabaseKey(), keep ? 1 : 0); !set) return tl::unexpected(set.error());
    return tx->Commit();
}

}  // namespace qvhttp
