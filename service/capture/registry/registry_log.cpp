#include "service/capture/registry/registry_log.h"

#include <cstdio>

#include "common/service_log.h"

namespace qvservice::registry {

std::string PrintableText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

void WriteRegistryLog(const std::filesystem::path& dataFolder, std::string_view deviceId, const std::string& message,
                      std::time_t now) {
    const std::string id = PrintableText(deviceId);
    qv::ServiceLog log(dataFolder / "QVService.log", 20, [now] { return now; });
    (void)(id.empty() ? log.Write(" " + message) : log.Write(id, message));
    const std::string line = id.empty() ? qv::FormatLogLine(now, " " + message) : qv::FormatLogLine(now, id, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace qvservice::registry
