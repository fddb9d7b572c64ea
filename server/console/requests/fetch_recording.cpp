// FetchRecording (i): the stored file of one recording, byte for byte and
// unframed, on the request connection; the connection's end tells the console
// that the file is complete. A recording that is not there, or one the
// requester's allowed internal numbers do not cover, gives no bytes. The
// dialled and caller numbers are read but do not take part in finding the file.
#include <array>
#include <fstream>

#include "common/protocol_io.h"
#include "server/console/records/record_access.h"
#include "server/console/requests/handlers.h"

namespace qvhttp {

namespace {
constexpr std::size_t kLineWidth = 30, kDateTimeWidth = 30, kNumberWidth = 50;
constexpr std::size_t kChunk = 64 * 1024;
}  // namespace

qv::Status FetchRecording(RequestContext& request) {
    auto line = qv::ReadField(request.connection, kLineWidth);
    if (!line) return tl::unexpected(line.error());
    auto dateTime = qv::ReadField(request.connection, kDateTimeWidth);
    if (!dateTime) return tl::unexpected(dateTime.error());
    for (int i = 0; i < 2; ++i)
        if (auto number = qv::ReadField(request.connection, kNumberWidth); !number) return tl::unexpected(number.error());

    auto key = KeyFromDateTime(*line, *dateTime);
    if (!key) return tl::unexpected(key.error());
    auto view = ViewForUser(request.state, request.user);
    if (!view) return qv::Fail("пользователь " + request.user + " больше не может получать записи");
    auto path = PermittedRecordingPath(*view, *key);
    if (!path) return tl::unexpected(path.error());

    std::ifstream file(*path, std::ios::binary);
    if (!file) return {};  // not there: the console gets no bytes
    std::array<char, kChunk> buffer;
    while (file) {
        file.read(buffer.data(), buffer.size());
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got == 0) break;
        if (auto sent = request.connection.WriteAll(std::string_view(buffer.data(), got)); !sent) return sent;
    }
    return {};
}

}  // namespace qvhttp
