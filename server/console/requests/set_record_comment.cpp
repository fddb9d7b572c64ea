// SetRecordComment (m): an operator comment into a recording's trailer and
// into COMMENT of its rows. The comment is blank-padded to 93 characters
// (a longer one, up to the field's 100, is kept whole); the trailer takes it
// cut to the width of its layout's comment field (common/record_trailer.h),
// the database takes it whole. A file that cannot be written keeps its
// trailer and the database is still updated. Nothing is written back.
#include "common/protocol_field.h"
#include "common/protocol_io.h"
#include "common/record_trailer.h"
#include "common/text.h"
#include "server/console/records/record_access.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {
constexpr std::size_t kLineWidth = 30, kDateWidth = 30, kTimeWidth = 30, kCommentWidth = 100;
constexpr std::size_t kPaddedComment = 93;
}  // namespace

qv::Status SetRecordComment(RequestContext& request) {
    std::string texts[4];
    const std::size_t widths[4] = {kLineWidth, kDateWidth, kTimeWidth, kCommentWidth};
    for (int i = 0; i < 4; ++i) {
        auto text = qv::ReadField(request.connection, widths[i]);
        if (!text) return tl::unexpected(text.error());
        texts[i] = std::move(*text);
    }
    auto key = KeyFromDateAndTime(texts[0], texts[1], texts[2]);
    if (!key) return tl::unexpected(key.error());
    auto view = ViewForUser(request.state, request.user);
    if (!view) return qv::Fail("пользователь " + request.user + " больше не может комментировать записи");
    auto path = PermittedRecordingPath(*view, *key);
    if (!path) return tl::unexpected(path.error());

    std::string comment = texts[3];
    if (qv::Utf8ToCp1251(comment).size() < kPaddedComment) comment = qv::PadToWidth(comment, kPaddedComment);
    if (auto written = qv::SetTrailerComment(*path, comment); !written)
        request.state.log.Write(" Запрос SetRecordComment: комментарий не записан в файл: " + written.error().message);
    if (!view->databaseInUse) return {};
    auto table = qv::CallsTable::Open(qv::RecordsDbPath(view->databaseFolder), qv::CallsTable::OpenMode::Existing);
    if (!table) return tl::unexpected(table.error());
    auto tx = table->Begin();
    if (!tx) return tl::unexpected(tx.error());
    if (auto set = tx->SetComment(key->DatabaseKey(), comment); !set) return tl::unexpected(set.error());
    return tx->Commit();
}

}  // namespace qvhttp
