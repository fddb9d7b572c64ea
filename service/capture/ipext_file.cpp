#include "service/capture/ipext_file.h"

#include <system_error>

#include "platform/fs/file_ops.h"

namespace qvservice {

std::vector<pai> ParseIpExt(std::string_view bytes) {
    std::vector<pai> pairs;
    if (bytes.empty()) return pairs;

    // A file that does not end with a line end keeps its last byte for the
    // second token of its last pair; everything before it follows the line
    // rules. A final bare CR still ends its pair (there is no LF to skip).
    const bool endsWithLineEnd = bytes.back() == '\r' || bytes.ends_with("\r\n");
    const std::string_view body = endsWithLineEnd ? bytes : bytes.substr(0, bytes.size() - 1);

    pai current;
    bool inSecond = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r') {
            pairs.push_back(std::move(current));
            current = {};
            inSecond = false;
            ++i;  // the LF, skipped unread
        } else if (c == ' ' && !inSecond) {
            inSecond = true;
        } else if (inSecond) {
            current.replacement += c;
        } else {
            current.address += c;
        }
    }
    if (!endsWithLineEnd) {
        current.replacement += bytes.back();
        pairs.push_back(std::move(current));
    }
    return pairs;
}

qv::Result<std::vector<pai>> ReadIpExtFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::vector<pai>{};
    auto bytes = qv::platform::ReadWholeFile(path);
    if (!bytes) return qv::Fail(bytes.error().message);
    return ParseIpExt(*bytes);
}

}  // namespace qvservice
