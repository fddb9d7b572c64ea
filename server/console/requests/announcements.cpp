// The announcement requests of a ZM4 recorder: which WAV file its reader
// plays into a line, kept as AnnouncementFiles <DeviceId>Line<n> (n 1 to 8)
// in the DataFolder, each written whole under a temporary name and renamed.
//
//   1 WriteAnnouncement    DeviceId 30, line 2, interval 2 (decimal), WAV path 500
//   2 DeleteAnnouncement   DeviceId 30, line 2
//   4 ReplaceAnnouncement  DeviceId 30, then 8 entries of delay 2 and WAV
//                          path 500: entry n writes file n, or deletes it
//                          when its path is empty
//
// The DeviceId must be a ZM4's and the line 1 to 8 before a file name is
// built. A value that is not a number ends the request there: `1` writes
// nothing, `4` keeps the entries it has handled and leaves the rest. A file
// that cannot be written is logged and the next entry follows.
#include "common/announcement_file.h"
#include "common/protocol_io.h"
#include "platform/fs/file_ops.h"
#include "server/console/requests/device_request.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

constexpr std::size_t kLineFieldWidth = 2;
constexpr std::size_t kDelayFieldWidth = 2;
constexpr std::size_t kPathFieldWidth = 500;
constexpr int kAnnouncementFiles = 8;

qv::Result<qv::DeviceId> ReadZm4Id(qv::platform::Connection& connection) {
    auto id = ReadDeviceIdField(connection);
    if (!id) return tl::unexpected(id.error());
    if (id->kind != qv::DeviceKind::ZM4) return qv::Fail("recorder " + id->text + " plays no announcements");
    return id;
}

qv::Result<int> ReadLine(qv::platform::Connection& connection) {
    auto text = qv::ReadField(connection, kLineFieldWidth);
    if (!text) return tl::unexpected(text.error());
    const auto line = DecimalNumber(*text);
    if (!line || *line < 1 || *line > kAnnouncementFiles) return qv::Fail("announcement line \"" + *text + "\"");
    return static_cast<int>(*line);
}

qv::Result<std::uint8_t> ReadDelay(qv::platform::Connection& connection) {
    auto text = qv::ReadField(connection, kDelayFieldWidth);
    if (!text) return tl::unexpected(text.error());
    const auto delay = DecimalNumber(*text);
    if (!delay) return qv::Fail("announcement delay \"" + *text + "\" is not a number");
    return static_cast<std::uint8_t>(*delay & 0xFF);
}

std::filesystem::path AnnouncementPath(const ServerState& state, const qv::DeviceId& id, int n) {
    return state.dataFolder / *qv::AnnouncementFileName(id.text, n);
}

void WriteAnnouncementFile(RequestContext& request, const qv::DeviceId& id, int n, const std::string& wavPath,
                           std::uint8_t delay) {
    const auto path = AnnouncementPath(request.state, id, n);
    auto bytes = qv::BuildAnnouncementFile({wavPath, delay});
    qv::Status written = bytes ? WriteWholeFile(path, *bytes) : qv::Status(tl::unexpected(bytes.error()));
    if (!written)
        request.state.log.Write(" Файл сообщения " + path.filename().string() + " не записан: " + written.error().message);
}

void DeleteAnnouncementFile(const ServerState& state, const qv::DeviceId& id, int n) {
    (void)qv::platform::RemoveRetried(AnnouncementPath(state, id, n), {1, {}});
}

}  // namespace

qv::Status WriteAnnouncement(RequestContext& request) {
    auto id = ReadZm4Id(request.connection);
    if (!id) return tl::unexpected(id.error());
    auto line = ReadLine(request.connection);
    if (!line) return tl::unexpected(line.error());
    auto delay = ReadDelay(request.connection);
    if (!delay) return tl::unexpected(delay.error());
    auto wavPath = qv::ReadField(request.connection, kPathFieldWidth);
    if (!wavPath) return tl::unexpected(wavPath.error());
    WriteAnnouncementFile(request, *id, *line, *wavPath, *delay);
    return {};
}

qv::Status DeleteAnnouncement(RequestContext& request) {
    auto id = ReadZm4Id(request.connection);
    if (!id) return tl::unexpected(id.error());
    auto line = ReadLine(request.connection);
    if (!line) return tl::unexpected(line.error());
    DeleteAnnouncementFile(request.state, *id, *line);
    return {};
}

qv::Status ReplaceAnnouncement(RequestContext& request) {
    auto id = ReadZm4Id(request.connection);
    if (!id) return tl::unexpected(id.error());
    for (int n = 1; n <= kAnnouncementFiles; ++n) {
        auto delay = ReadDelay(request.connection);
        if (!delay) return tl::unexpected(delay.error());
        auto wavPath = qv::ReadField(request.connection, kPathFieldWidth);
        if (!wavPath) return tl::unexpected(wavPath.error());
        if (wavPath->empty()) DeleteAnnouncementFile(request.state, *id, n);
        else WriteAnnouncementFile(request, *id, n, *wavPath, *delay);
    }
    return {};
}

}  // namespace qvhttp
