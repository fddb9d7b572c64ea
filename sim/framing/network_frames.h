// Frames of network recorders on the wire, as pure builders for tests,
// benchmarks and replay files:
//  - the forwarding form of an RTP packet: a recorder that taps a call sends
//    the call's original UDP header (its ports) and RTP packet from its own
//    hardware and IPv4 address to the recording computer, followed by the
//    8-byte CallAddressTrailer (the call's original source and destination
//    addresses) behind the IPv4 datagram;
//  - a recorder's ARP announcement (its hardware and IPv4 address);
//  - a plain UDP frame (the payload of network-mode line recorders);
//  - two-way calls: one packet per direction every 20 ms.
// IPv4 header checksums are filled in; UDP checksums are 0 (none).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qvsim::net {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;
using Ipv4 = std::array<std::uint8_t, 4>;

inline constexpr Mac kComputerMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

struct RtpHeader {
    std::uint8_t payloadType = 8;  // 8 A-law, 0 mu-law, 18 G.729A
    bool marker = false;
    std::uint8_t firstByte = 0x80;  // version 2, no padding, extension or CSRC
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0x1234;
};

struct Forwarding {
    Mac recorderMac{};
    Ipv4 recorderIp{};
    Ipv4 computerIp{};
    Mac computerMac = kComputerMac;
};

// Ethernet + IPv4 + UDP around `udpPayload`; `after` follows the IPv4
// datagram (the trailer). `udpLengthOverride` (if non-zero) is written as
// the UDP length instead of the true one.
Bytes UdpFrame(const Mac& from, const Mac& to, const Ipv4& source, const Ipv4& destination, std::uint16_t sourcePort,
               std::uint16_t destinationPort, std::span<const std::uint8_t> udpPayload,
               std::span<const std::uint8_t> after = {}, std::uint16_t udpLengthOverride = 0);

// A forwarded UDP packet of a call from `callSource` to `callDestination`:
// the call's ports and UDP payload, from the recorder, the trailer behind.
Bytes ForwardedUdp(const Forwarding& via, std::uint16_t sourcePort, std::uint16_t destinationPort,
                   std::span<const std::uint8_t> udpPayload, const Ipv4& callSource, const Ipv4& callDestination);

// A forwarded RTP packet of a call from `callSource` to `callDestination`.
Bytes ForwardedRtp(const Forwarding& via, std::uint16_t sourcePort, std::uint16_t destinationPort,
                   const RtpHeader& rtp, std::span<const std::uint8_t> payload, const Ipv4& callSource,
                   const Ipv4& callDestination);

// The shortest Ethernet frame without its frame check sequence; a shorter
// frame is padded with zero bytes to it before it goes on the wire.
inline constexpr std::size_t kMinimumFrameBytes = 60;
void PadToMinimum(Bytes& frame);

// An ARP request from `mac`/`ip` (sender fields at bytes 22-31), padded to 60 bytes.
Bytes ArpAnnouncement(const Mac& mac, const Ipv4& ip);

// A two-way call forwarded by one recorder.
struct CallPlan {
    Forwarding via;
    Ipv4 partyA{}, partyB{};            // the call's two ends (A sends direction 0 first)
    std::uint16_t portA = 0, portB = 0;
    std::uint8_t payloadType = 8;
    int packets = 50;                   // per direction
    int bytesPerPacket = 160;           // 20 ms of G.711; 20 for G.729A
    bool oneWay = false;                // only A sends
    // Payload byte `i` of packet `n` of `direction`.
    std::function<std::uint8_t(int direction, int n, int i)> audio;
};

struct TimedFrame {
    Bytes bytes;
    std::int64_t atUs = 0;  // offset from the call's start
    int direction = 0;
};

// Packet n of direction 0 at n * 20 ms, of direction 1 10 ms later.
std::vector<TimedFrame> CallFrames(const CallPlan& call);

}  // namespace qvsim::net
