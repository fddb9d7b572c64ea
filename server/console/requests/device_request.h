// What the device requests share: reading and checking the recorder a
// request names, parsing the small number fields, the folders the requests
// write into, and whole-file writes that readers never see half done.
//
// A DeviceId names files (answer files, control files, announcement files),
// so only the exact form of a recorder's serial number is accepted:
// "KOLVEN_" and eight characters of [A-Z0-9_] with a known kind letter at
// position 9. Anything else, "../" or a lower-case letter included, ends the
// request before a file is touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/device_id.h"
#include "platform/net/connection.h"
#include "platform/result.h"

namespace qvhttp {

class ServerState;

inline constexpr std::size_t kDeviceIdFieldWidth = 30;

// The DeviceId check above; an error says what is wrong with `text`.
qv::Result<qv::DeviceId> CheckedDeviceId(std::string_view text);

// Reads the 30-byte DeviceId field and checks it.
qv::Result<qv::DeviceId> ReadDeviceIdField(qv::platform::Connection& connection);

// A decimal number of at most nine digits, nothing else (no sign, no blanks).
std::optional<std::uint32_t> DecimalNumber(std::string_view text);

// The capture service's folder, a sibling of the DataFolder.
std::filesystem::path ServiceFolder(const ServerState& state);

// Writes a whole file through a temporary name and a rename.
qv::Status WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// True when `path` exists and was changed after `since`.
bool ChangedSince(const std::filesystem::path& path, std::filesystem::file_time_type since);

}  // namespace qvhttp
