// LinkTest (w): a console checks the link. The server answers each of the two
// fields it reads with a fixed text, the first before the second field has
// arrived; the texts read are ignored.
#include "common/protocol_io.h"
#include "server/console/requests/handlers.h"

namespace qvhttp {

namespace {

constexpr std::size_t kFirstFieldWidth = 30;
constexpr std::size_t kSecondFieldWidth = 20;
constexpr std::size_t kAnswerWidth = 10;

}  // namespace

qv::Status LinkTest(RequestContext& request) {
    if (auto first = qv::ReadField(request.connection, kFirstFieldWidth); !first) return tl::unexpected(first.error());
    if (auto sent = qv::WriteField(request.connection, "123456789", kAnswerWidth); !sent) return sent;
    if (auto second = qv::ReadField(request.connection, kSecondFieldWidth); !second)
        return tl::unexpected(second.error());
    return qv::WriteField(request.connection, "987654321", kAnswerWidth);
}

}  // namespace qvhttp
