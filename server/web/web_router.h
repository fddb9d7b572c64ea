// The web interface's router: every browser request, in the fixed order of
// its steps, under WebHandlerLock (one request at a time; a request that
// cannot have the lock within 10 s is answered 503 and runs no route).
//
//   3  /test.php with a session: the status text
//   4  with a session: static files of the DataFolder's `res`, the recording
//      route (a document ending in "v"), empty replies for documents that
//      contain "online" and for the known documents without a file
//   5  "/" without parameters: the login page, user "Administrator"
//   6  three parameters (any document): a login; /lines: the lines page
//   7  /exit: the session ends, a script sends the browser to the start
//   8  /new without parameters: the query form (stored query or today)
//   9  /records<n>: the records page n (no integer: 500)
//  10  /opened or five parameters: the query, then records page 1
// and the empty reply for every other request.
//
// Logins: the name is the first parameter less 6 characters, the password
// the second less 9 (by position, not by name); over 100 bytes, a bad escape
// or a NUL byte fails. The check waits 1 s and verifies the password outside
// the lock, through the login guard (web_login_guard.h: the failed-login
// rule, equal cost for unknown names), and takes only active users, the
// first whose name and password match. Success makes a new session key, also for a browser that
// had a session (that one keeps its result but forgets its stored query),
// and answers the lines page with the cookie; failure answers the login page
// with an empty user field. A session whose user was deleted or deactivated
// is no session.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "server/console/server_locks.h"
#include "server/web/web_login_guard.h"
#include "server/web/web_records_routes.h"
#include "server/web/web_reply.h"
#include "server/web/web_sessions.h"

namespace qvhttp {
class ServerState;
}

namespace qvhttp::web {

struct WebRouterOptions {
    std::chrono::milliseconds loginPause{1000};
    std::size_t sessionLimit = WebSessionList::kDefaultLimit;
    SessionClock::duration sessionIdle = WebSessionList::kDefaultIdle;
};

class WebRouter {
public:
    // `records` may be null: the records documents then get the empty reply.
    WebRouter(ServerState& state, WebLoginGuard& guard, WebRecordsRoutes* records, WebRouterOptions options = {});

    WebReply Handle(const WebRequest& request);

    // The number of sessions now (under the lock).
    std::optional<std::size_t> SessionCount();

private:
    Httpdata* FindSession(const WebRequest& request, SessionClock::time_point now);
    bool UserActive(const std::string& name);
    WebReply Login(const WebRequest& request, std::unique_lock<RankedMutex>& lock);
    WebReply StaticFile(const std::string& document, bool& matched);
    WebReply Query(const WebRequest& request, Httpdata& session, const std::string& host);
    std::string Host(const WebRequest& request) const;
    // The session times and the query form's date follow the server's clock.
    SessionClock::time_point SessionNow() const;
    std::string Today() const;

    ServerState& state_;
    WebLoginGuard& guard_;
    WebRecordsRoutes* records_;
    WebRouterOptions options_;
    WebSessionList sessions_;  // WebHandlerLock
};

}  // namespace qvhttp::web
