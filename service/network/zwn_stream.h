// The ZWN recorder's USB stream, as pure steps on caller-owned state.
//
// ZwnStreamSplitter cuts the stream into packets at the separator
// 0A FF 0A FF 0A. A separator split between two reads is recognised (the
// state and the packet being gathered survive from call to call); bytes
// that began a separator and then broke off stay in the packet, and the
// byte that broke it off is not taken as the start of a separator. A packet
// keeps at most 10000 bytes (the rest is dropped). The first packet with
// bytes that a splitter completes is dropped (the reading may have begun
// inside it), and so is every packet of 30 bytes or fewer.
//
// ClassifyZwnPacket reads one packet in the recorder's compact form:
//   0-1 not read, 2-3 UDP source port, 4-5 destination port (high byte
//   first), 6-7 UDP length, 8-9 not read, 10.. the UDP payload (RTP: 0x80,
//   payload type, the rest of the 12-byte header, audio from 22), and the
//   8-byte CallAddressTrailer at the end.
//  1. two consecutive bytes at 3..4 up to 8..9 reading 5060, 5061 or 5062:
//     SIP from byte 11;
//  2. packets of more than 40 bytes: ports 2427 with 2727 MGCP, a port 5060
//     or 5062 SIP, a port 1720 H.323, each from byte 10;
//  3. RTP (0x80 at 10, payload type 8 A-law, 18 G.729A or 0 mu-law at 11):
//     the payload length is the whole UDP length less 20 (both bytes), and
//     the payload and the trailer must lie inside the packet.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "service/network/stream_recorder.h"

namespace qvservice::network {

inline constexpr std::size_t kZwnMaxPacketBytes = 10000;
inline constexpr std::size_t kZwnMinPacketBytes = 31;
inline constexpr std::array<std::uint8_t, 5> kZwnSeparator{0x0A, 0xFF, 0x0A, 0xFF, 0x0A};

class ZwnStreamSplitter {
public:
    using PacketFn = std::function<void(std::span<const std::uint8_t>)>;

    ZwnStreamSplitter() { packet_.reserve(kZwnMaxPacketBytes); }

    // Feeds one read; `packet` gets each complete packet that is kept.
    void SplitStream(std::span<const std::uint8_t> bytes, const PacketFn& packet);

private:
    void Add(std::uint8_t byte);

    std::vector<std::uint8_t> packet_;
    int matched_ = 0;  // separator bytes matched so far (0..4)
    bool first_ = true;
};

struct ZwnPacket {
    enum class Kind { None, Sip, Mgcp, H323, Rtp };
    Kind kind = Kind::None;
    std::span<const std::uint8_t> signalling;  // Sip, Mgcp, H323: from byte 11 or 10 to the end
    Codec codec = Codec::Alaw;                  // Rtp
    std::uint16_t sourcePort = 0, destinationPort = 0;
    std::span<const std::uint8_t> payload;      // Rtp: the audio
    Ipv4 trailerA{}, trailerB{};                // Rtp: the CallAddressTrailer
};

ZwnPacket ClassifyZwnPacket(std::span<const std::uint8_t> packet);

}  // namespace qvservice::network
