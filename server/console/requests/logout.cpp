// Logout (j): removes the first registry entry of the peer's address, which
// rewrites `ondata` or deletes it with the last entry, and ends the console's
// push sender. No fields follow the command and nothing is written back.
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

qv::Status Logout(RequestContext& request) {
    request.state.registry.RemoveConsole(request.peer);
    return {};
}

}  // namespace qvhttp
