#include "server/web/web_records_library.h"

#include "server/console/server_state.h"
#include "server/web/records/mp3_transcoding.h"
#include "server/web/records/recording_route.h"
#include "server/web/records/records_page.h"

namespace qvhttp::web {

namespace {

const WebQueryResult& ResultOf(const Httpdata& session) {
    static const WebQueryResult none;
    const auto* kept = dynamic_cast<const WebSessionResult*>(session.records.get());
    return kept ? kept->rows : none;
}

}  // namespace

void WebRecordsLibrary::RunQuery(ServerState& state, Httpdata& session) {
    auto kept = std::dynamic_pointer_cast<WebSessionResult>(session.records);
    if (!kept) {
        kept = std::make_shared<WebSessionResult>();
        session.records = kept;
    }
    const WebQuery& q = session.query;
    RunWebRecordQuery(state, session.userName, {q.date1, q.time1, q.date2, q.time2, q.lines, q.ext, q.number}, kept->rows);
}

WebReply WebRecordsLibrary::RecordsPage(ServerState&, const std::string& host, int page, Httpdata& session) {
    return {200, kHtml, BuildRecordsPage(host, page, kRecordsPerPage, session.userName, ResultOf(session)), {}, {}};
}

WebReply WebRecordsLibrary::Recording(ServerState& state, const std::string& document, Httpdata& session,
                                      std::unique_lock<RankedMutex>& lock) {
    const auto recording = FindResultRecording(document, ResultOf(session));
    if (!recording) return WebReply::Empty();
    std::filesystem::path root;
    {
        auto data = Take(state.serverDataLock);
        root = state.settings.storageRoot;
    }
    const auto source = RecordingSourcePath(root, *recording);
    // Transcoding takes seconds for a long call: other browsers go on meanwhile.
    lock.unlock();
    const auto mp3 = ConvertWavToMp3(source, state.DataFile("res"), [&state](std::string_view line) { state.log.Write(line); });
    if (mp3.empty()) return WebReply::Empty();
    WebReply reply{200, "audio/mpeg", {}, {}, {}};
    reply.sentFile = mp3;
    return reply;
}

}  // namespace qvhttp::web
