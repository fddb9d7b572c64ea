// Where the record query, the records page and the recording route plug
// into the router. The router cuts and stores the query texts, reads the
// page number and checks the session; these give the pages and the audio.
// A router without them answers those documents with the empty reply.
#pragma once

#include <mutex>
#include <string>

#include "server/console/server_locks.h"
#include "server/web/web_reply.h"
#include "server/web/web_sessions.h"

namespace qvhttp {
class ServerState;
}

namespace qvhttp::web {

class WebRecordsRoutes {
public:
    virtual ~WebRecordsRoutes() = default;
    // Runs the session's stored query (session.query, date1 not empty) into
    // its result (session.records).
    virtual void RunQuery(ServerState& state, Httpdata& session) = 0;
    // The records page `page` (50 rows a page) of the session's result;
    // `host` is the checked Host value.
    virtual WebReply RecordsPage(ServerState& state, const std::string& host, int page, Httpdata& session) = 0;
    // A document ending in "v": the recording it names, when the session's
    // result holds it. `lock` holds WebHandlerLock on the call; the route may
    // release it (the session is not to be touched after that) for work
    // that need not keep other browsers waiting.
    virtual WebReply Recording(ServerState& state, const std::string& document, Httpdata& session,
                               std::unique_lock<RankedMutex>& lock) = 0;
};

}  // namespace qvhttp::web
