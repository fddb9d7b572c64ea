#include "server/console/requests/device_request.h"

#include <system_error>

#include "common/protocol_io.h"
#include "common/root_folder.h"
#include "platform/fs/file_ops.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

constexpr std::string_view kCheckedPrefix = "KOLVEN_";

bool SerialCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

qv::Result<qv::DeviceId> CheckedDeviceId(std::string_view text) {
    if (text.size() != qv::kDeviceIdLength || text.substr(0, kCheckedPrefix.size()) != kCheckedPrefix)
        return qv::Fail("not a recorder's DeviceId: \"" + std::string(text) + "\"");
    for (char c : text.substr(kCheckedPrefix.size()))
        if (!SerialCharacter(c)) return qv::Fail("not a recorder's DeviceId: \"" + std::string(text) + "\"");
    return qv::ParseDeviceId(text);
}

qv::Result<qv::DeviceId> ReadDeviceIdField(qv::platform::Connection& connection) {
    auto text = qv::ReadField(connection, kDeviceIdFieldWidth);
    if (!text) return tl::unexpected(text.error());
    return CheckedDeviceId(*text);
}

std::optional<std::uint32_t> DecimalNumber(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

std::filesystem::path ServiceFolder(const ServerState& state) {
    return state.dataFolder.parent_path() / qv::kServiceFolderName;
}

qv::Status WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    return qv::platform::WriteFileAtomically(path, bytes);
}

bool ChangedSince(const std::filesystem::path& path, std::filesystem::file_time_type since) {
    std::error_code error;
    const auto changed = std::filesystem::last_write_time(path, error);
    return !error && changed > since;
}

}  // namespace qvhttp
