// The records documents of the router on the web records library
// (server/web/records): the session's query run into a result kept with the
// session, its records pages built in memory, and its recordings sent as MP3
// copies made for the one request.
#pragma once

#include "server/web/records/web_record_query.h"
#include "server/web/web_records_routes.h"

namespace qvhttp::web {

// The query result a session keeps (Httpdata::records).
struct WebSessionResult : WebSessionRecords {
    WebQueryResult rows;
};

class WebRecordsLibrary : public WebRecordsRoutes {
public:
    void RunQuery(ServerState& state, Httpdata& session) override;
    // A session without a result gets the page of an empty one.
    WebReply RecordsPage(ServerState& state, const std::string& host, int page, Httpdata& session) override;
    // A recording of the session's result: checked and its source path made
    // under the lock, then transcoded without it into its own file of `res`,
    // sent as audio/mpeg and deleted after the reply. A document that names
    // no such recording, or a source that cannot be opened, gets the empty
    // reply.
    WebReply Recording(ServerState& state, const std::string& document, Httpdata& session,
                       std::unique_lock<RankedMutex>& lock) override;
};

}  // namespace qvhttp::web
