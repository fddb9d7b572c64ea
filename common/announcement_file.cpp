#include "common/announcement_file.h"

#include "common/text.h"

namespace qv {

Result<std::string> AnnouncementFileName(std::string_view deviceId, int n) {
    if (n < 1 || n > 8) return Fail("announcement number " + std::to_string(n) + " outside 1..8");
    return std::string(deviceId) + "Line" + std::to_string(n);
}

int AnnouncementNumber(int line, bool incoming) { return incoming ? line : line + 4; }

Result<std::string> BuildAnnouncementFile(const Announcement& announcement) {
    const std::string path = Utf8ToCp1251(announcement.wavPath);
    if (path.size() > static_cast<std::size_t>(kMaxAnnouncementPathBytes))
        return Fail("announcement path of " + std::to_string(path.size()) + " bytes (at most 500)");
    const auto n = static_cast<std::uint32_t>(path.size());
    std::string out;
    out.reserve(4 + path.size() + 1);
    for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
    out += path;
    out += static_cast<char>(announcement.delaySeconds);
    return out;
}

Result<Announcement> ParseAnnouncementFile(std::string_view bytes) {
    if (bytes.size() < 5) return Fail("announcement file of " + std::to_string(bytes.size()) + " bytes is truncated");
    std::uint32_t raw = 0;
    for (int i = 0; i < 4; ++i) raw |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    const auto n = static_cast<std::int32_t>(raw);
    if (n < 0 || n > kMaxAnnouncementPathBytes)
        return Fail("announcement file gives a path length of " + std::to_string(n) + " (0..500 allowed)");
    const auto size = static_cast<std::size_t>(n);
    if (bytes.size() < 4 + size + 1)
        return Fail("announcement file truncated: " + std::to_string(bytes.size()) + " bytes for a path of " +
                    std::to_string(n));
    Announcement a;
    a.wavPath = Cp1251ToUtf8(bytes.substr(4, size));
    a.delaySeconds = static_cast<std::uint8_t>(bytes[4 + size]);
    return a;
}

}  // namespace qv
