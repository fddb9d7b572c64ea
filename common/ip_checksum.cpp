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

std::array<std::uint8_t, 2> WordToBytesBE(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

std::array<std::uint8_t, 20> Ipv4Header(const Ipv4HeaderFields& fields) {
    std::array<std::uint8_t, 20> h{};
    h[0] = 0x45;
    const auto length = WordToBytesBE(fields.totalLength);
    h[2] = length[0];
    h[3] = length[1];
    const auto id = WordToBytesBE(fields.identification);
    h[4] = id[0];
    h[5] = id[1];
    h[8] = fields.ttl;
    h[9] = fields.protocol;
    for (int i = 0; i < 4; ++i) {
        h[12 + i] = fields.source[i];
        h[16 + i] = fields.destination[i];
    }
    const auto sum = SetIpChecksum(h);
    h[10] = sum[0];
    h[11] = sum[1];
    return h;
}

std::array<std::uint8_t, 2> IpHeaderChecksumFor(const std::array<std::uint8_t, 4>& source,
                                                const std::array<std::uint8_t, 4>& destination,
                                                std::uint16_t totalLength) {
    const auto h = Ipv4Header({totalLength, 0, 30, 17, source, destination});
    return {h[10], h[11]};
}

}  // namespace qv
