// One ServiceLog line of the registry and the control-file handler: into
// QVService.log in the DataFolder (with the DeviceId when there is one) and
// to standard error for the journal. Bytes below 0x20 of outside text (a file
// name) are written as \xNN so an entry stays on one line.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace qvservice::registry {

void WriteRegistryLog(const std::filesystem::path& dataFolder, std::string_view deviceId, const std::string& message,
                      std::time_t now);

// `text` with control bytes escaped.
std::string PrintableText(std::string_view text);

}  // namespace qvservice::registry
