#include "common/ip_checksum.h"

namespace qv {

std::uint16_t IpChecksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i]) + 256u * bytes[i + 1];
        // Fold as we go so a long range cannot overflow.
        if (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (i < bytes.size()) sum += bytes[i];
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::array<std::uint8_t, 2> SetIpChecksum(std::span<const std::uint8_t, 20> header) {
    const std::uint16_t value = IpChecksum(header);
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

}  // namespace qv
