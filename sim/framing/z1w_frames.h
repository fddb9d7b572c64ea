// The simulated Z1W recorder on the wire, as pure functions:
//  - its 58 settings bytes, what each of its replies carries, laid out as
//    the ZwnParamBlock: hardware address 0-5, IPv4 address 6-9, receiver
//    hardware address 10-15 and IPv4 address 16-19, mode 20 (always 2,
//    Ethernet), header checksum 21-22, Src Port 23-24, Dst Port 25-26,
//    maximum length 27-28, Port1 to Port8 29-44, then zero bytes;
//  - the commands a recording computer sends it: UDP to port 5521 and to
//    its hardware address, payload 8 bytes (not read), then "QUE" (query,
//    11 bytes) or "PRO", 8 bytes (not read) and 52 settings bytes (71);
//  - its reply to a query: UDP from port 5521 back to the command's sender
//    (hardware and IPv4 address, port), payload "ANS", 8 zero bytes and the
//    58 settings bytes (frame bytes 53 to 110).
// A command frame is read only within its captured bytes: an IPv4 header
// of any length, a UDP length that fits the frame; anything else is no
// command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/framing/network_frames.h"

namespace qvsim::net {

inline constexpr std::uint16_t kZ1wPort = 5521;
inline constexpr std::size_t kZ1wSettingsBytes = 58;  // what a reply carries
inline constexpr std::size_t kZ1wWrittenBytes = 52;   // what a settings command carries
inline constexpr std::uint8_t kZ1wMode = 2;

using Z1wSettings = std::array<std::uint8_t, kZ1wSettingsBytes>;

// The settings of a Z1W with hardware address `mac` and IPv4 address `ip`
// at the recorder's defaults: no receiver, Src Port 5520, Dst Port 5521,
// maximum length 2000, Port1 0, Port2 65000, Port3 to Port8 0.
Z1wSettings DefaultZ1wSettings(const Mac& mac, const Ipv4& ip);

struct Z1wCommand {
    enum class Type { Query, Settings };
    Type type = Type::Query;
    Mac senderMac{};
    Ipv4 senderIp{};
    std::uint16_t senderPort = 0;
    std::array<std::uint8_t, kZ1wWrittenBytes> settings{};  // Settings only
};

// The command `frame` carries to the Z1W with hardware address `own`;
// nothing for any other frame.
std::optional<Z1wCommand> ParseZ1wCommand(std::span<const std::uint8_t> frame, const Mac& own);

// The reply of the Z1W `own` / `ownIp` to `command`'s sender.
Bytes Z1wReply(const Mac& own, const Ipv4& ownIp, const Z1wCommand& command, const Z1wSettings& settings);

}  // namespace qvsim::net
