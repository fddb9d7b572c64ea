// One live listening stream (StartListening), on the connection thread of its
// request: the console's address is listed in ListenerList for the stream's
// life, and the blocks of ReadListenTail go out on the push connection at each
// write of the line's recording, seen through the shared TempDataWatch.
//
// The stream ends when StopListening removes its address (its stop source is
// asked to stop), when a block cannot be written or the console has closed
// its listener (its record and its watch subscription are then removed, so
// the next StartListening of that console is served), or when the server
// stops (the request connection is shut down). A second stream for an
// address that already listens ends at once: the console sees "e", then the
// close.
#pragma once

#include <string>

#include "platform/net/connection.h"
#include "server/console/live_listening.h"

namespace qvhttp {

class ServerState;

// Streams after "e" has been written on `push`; returns when the stream ends.
void RunListenStream(ServerState& state, qv::platform::Connection& request, qv::platform::Connection& push,
                     const std::string& address, const ListenKey& key);

}  // namespace qvhttp
