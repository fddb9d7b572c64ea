// StartListening (l): the console asks for the live audio of a line; the
// stream runs on this request's thread (listen_stream.h). The request
// connection carries nothing after the key; a push connection that cannot be
// opened ends the request.
#include "common/protocol_field.h"
#include "common/protocol_io.h"
#include "server/console/listen_stream.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

qv::Status StartListening(RequestContext& request) {
    auto key = qv::ReadField(request.connection, kListenKeyWidth);
    if (!key) return tl::unexpected(key.error());
    const ListenKey listenKey = SplitListenKey(*key);
    auto push = request.state.pushes.OpenConsoleConnection(request.peer);
    if (!push) return tl::unexpected(push.error());
    if (auto sent = qv::WriteField(*push, "e", kPushCodeWidth); !sent) return sent;
    RunListenStream(request.state, request.connection, *push, request.peer, listenKey);
    return {};
}

}  // namespace qvhttp
