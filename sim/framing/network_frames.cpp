#include "sim/framing/network_frames.h"

#include <algorithm>

namespace qvsim::net {

namespace {

void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint16_t HeaderChecksum(const std::uint8_t* h) {
    std::uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += static_cast<std::uint32_t>(h[i] << 8 | h[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

Bytes UdpFrame(const Mac& from, const Mac& to, const Ipv4& source, const Ipv4& destination, std::uint16_t sourcePort,
               std::uint16_t destinationPort, std::span<const std::uint8_t> udpPayload,
               std::span<const std::uint8_t> after, std::uint16_t udpLengthOverride) {
    const std::size_t udpLength = 8 + udpPayload.size();
    Bytes f(14 + 20 + udpLength, 0);
    std::copy(to.begin(), to.end(), f.begin());
    std::copy(from.begin(), from.end(), f.begin() + 6);
    Put16(f, 12, 0x0800);
    f[14] = 0x45;
    Put16(f, 16, static_cast<std::uint16_t>(20 + udpLength));
    f[22] = 64;  // time to live
    f[23] = 17;  // UDP
    std::copy(source.begin(), source.end(), f.begin() + 26);
    std::copy(destination.begin(), destination.end(), f.begin() + 30);
    Put16(f, 24, HeaderChecksum(f.data() + 14));
    Put16(f, 34, sourcePort);
    Put16(f, 36, destinationPort);
    Put16(f, 38, udpLengthOverride ? udpLengthOverride : static_cast<std::uint16_t>(udpLength));
    std::copy(udpPayload.begin(), udpPayload.end(), f.begin() + 42);
    f.insert(f.end(), after.begin(), after.end());
    return f;
}

Bytes ForwardedUdp(const Forwarding& via, std::uint16_t sourcePort, std::uint16_t destinationPort,
                   std::span<const std::uint8_t> udpPayload, const Ipv4& callSource, const Ipv4& callDestination) {
    Bytes trailer(callSource.begin(), callSource.end());
    trailer.insert(trailer.end(), callDestination.begin(), callDestination.end());
    return UdpFrame(via.recorderMac, via.computerMac, via.recorderIp, via.computerIp, sourcePort, destinationPort,
                    udpPayload, trailer);
}

void PadToMinimum(Bytes& frame) {
    if (frame.size() < kMinimumFrameBytes) frame.resize(kMinimumFrameBytes, 0);
}

Bytes ForwardedRtp(const Forwarding& via, std::uint16_t sourcePort, std::uint16_t destinationPort,
                   const RtpHeader& rtp, std::span<const std::uint8_t> payload, const Ipv4& callSource,
                   const Ipv4& callDestination) {
    Bytes udp(12, 0);
    udp[0] = rtp.firstByte;
    udp[1] = static_cast<std::uint8_t>((rtp.marker ? 0x80 : 0) | (rtp.payloadType & 0x7F));
    Put16(udp, 2, rtp.sequence);
    Put32(udp, 4, rtp.timestamp);
    Put32(udp, 8, rtp.ssrc);
    udp.insert(udp.end(), payload.begin(), payload.end());
    return ForwardedUdp(via, sourcePort, destinationPort, udp, callSource, callDestination);
}

Bytes ArpAnnouncement(const Mac& mac, const Ipv4& ip) {
    Bytes f(60, 0);
    std::fill(f.begin(), f.begin() + 6, 0xFF);
    std::copy(mac.begin(), mac.end(), f.begin() + 6);
    Put16(f, 12, 0x0806);
    Put16(f, 14, 1);       // Ethernet
    Put16(f, 16, 0x0800);  // IPv4
    f[18] = 6;
    f[19] = 4;
    Put16(f, 20, 1);  // request
    std::copy(mac.begin(), mac.end(), f.begin() + 22);
    std::copy(ip.begin(), ip.end(), f.begin() + 28);
    std::copy(ip.begin(), ip.end(), f.begin() + 38);  // target: itself (an announcement)
    return f;
}

std::vector<TimedFrame> CallFrames(const CallPlan& call) {
    std::vector<TimedFrame> frames;
    const int directions = call.oneWay ? 1 : 2;
    const std::uint32_t samples = call.payloadType == 18 ? 80u * static_cast<std::uint32_t>(call.bytesPerPacket / 10)
                                                         : static_cast<std::uint32_t>(call.bytesPerPacket);
    for (int n = 0; n < call.packets; ++n) {
        for (int d = 0; d < directions; ++d) {
            Bytes payload(static_cast<std::size_t>(call.bytesPerPacket));
            for (int i = 0; i < call.bytesPerPacket; ++i)
                payload[static_cast<std::size_t>(i)] = call.audio ? call.audio(d, n, i) : 0xD5;
            RtpHeader rtp;
            rtp.payloadType = call.payloadType;
            rtp.sequence = static_cast<std::uint16_t>(n);
            rtp.timestamp = static_cast<std::uint32_t>(n) * samples;
            rtp.ssrc = d == 0 ? 0x1111 : 0x2222;
            rtp.marker = n == 0;
            TimedFrame t;
            t.direction = d;
            t.atUs = static_cast<std::int64_t>(n) * 20000 + d * 10000;
            t.bytes = d == 0 ? ForwardedRtp(call.via, call.portA, call.portB, rtp, payload, call.partyA, call.partyB)
                             : ForwardedRtp(call.via, call.portB, call.portA, rtp, payload, call.partyB, call.partyA);
            frames.push_back(std::move(t));
        }
    }
    return frames;
}

}  // namespace qvsim::net
