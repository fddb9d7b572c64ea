// The Internet checksum (RFC 1071) as the IPv4 header carries it, used for
// the frames injected to Z1W recorders and for the blocks the console
// writes to Ethernet-mode recorders.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qv {

// The ones' complement of the ones' complement sum of the bytes, read as
// 16-bit words low byte first (an odd last byte counts alone). An empty
// range gives 0xFFFF.
std::uint16_t IpChecksum(std::span<const std::uint8_t> bytes);

// The two checksum bytes of a 20-byte IPv4 header (whose checksum bytes 10
// and 11 are zero), in the order they stand in the header.
std::array<std::uint8_t, 2> SetIpChecksum(std::span<const std::uint8_t, 20> header);

}  // namespace qv
