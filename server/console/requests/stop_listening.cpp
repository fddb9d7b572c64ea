// StopListening (s): ends the stream of the asking console, if it has one,
// and answers "1" in either case.
#include <algorithm>

#include "common/protocol_io.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

qv::Status StopListening(RequestContext& request) {
    {
        auto lock = Take(request.state.listenersLock);
        auto& listeners = request.state.listeners;
        auto found = std::find_if(listeners.begin(), listeners.end(),
                                  [&](const OnlineListener& l) { return l.address == request.peer; });
        if (found != listeners.end()) {
            std::stop_source stop = found->stop;
            listeners.erase(found);
            stop.request_stop();
        }
    }
    return qv::WriteField(request.connection, "1", 1);
}

}  // namespace qvhttp
