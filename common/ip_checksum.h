// The Internet checksum (RFC 1071) as the IPv4 header carries it, and the
// 20-byte IPv4 headers it is computed over: those of the frames injected to
// Z1W recorders and those whose checksums the console writes into the
// parameter blocks of Ethernet-mode recorders (the recorder copies them into
// the UDP frames it sends).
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

// A 16-bit value as two bytes, high byte first (-1 taken as 0xFFFF gives FF FF).
std::array<std::uint8_t, 2> WordToBytesBE(std::uint16_t value);

// The fields of an IPv4 header without options (version 4, header length 5,
// type of service 0, flags and fragment offset 0).
struct Ipv4HeaderFields {
    std::uint16_t totalLength = 0;
    std::uint16_t identification = 0;
    std::uint8_t ttl = 0;
    std::uint8_t protocol = 17;  // UDP
    std::array<std::uint8_t, 4> source{};
    std::array<std::uint8_t, 4> destination{};
};

// The 20 header bytes with their checksum filled in.
std::array<std::uint8_t, 20> Ipv4Header(const Ipv4HeaderFields& fields);

// The checksum bytes of the header a recorder in Ethernet mode sends its UDP
// frames with: total length `totalLength`, identification 0, TTL 30, UDP,
// from `source` to `destination`.
std::array<std::uint8_t, 2> IpHeaderChecksumFor(const std::array<std::uint8_t, 4>& source,
                                                const std::array<std::uint8_t, 4>& destination,
                                                std::uint16_t totalLength);

}  // namespace qv
