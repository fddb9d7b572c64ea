// PacketDispatcher: Sniffer::ProcessPacket, the one dispatcher every
// captured frame of every adapter goes through, one frame at a time under
// PacketLock. Offsets are from the first byte of the Ethernet header; fields
// are big-endian. Only frames of 49 to 1799 captured bytes are handled.
//
// ARP-typed frames (bytes 12-13 = 08 06): a ZWN or Z1W recorder (sender
// hardware bytes 22-24 = MakerMacPrefix and byte 25 'i' or 'I', or bytes
// 22-25 "Z1WK") gives its registry entries its address (bytes 28-31) and
// last-seen time, matched by hardware bytes 4-5 (frame bytes 26-27); a Z1W
// ('i' or 'K') then goes to the Z1W step hook. "ZK8-" refreshes the
// presence entry of address 28-31. Then the frame is done.
//
// Every other frame is read as Ethernet + 20-byte IPv4 + UDP, in order:
//  1. source address 26-29 of a network-mode ZM4, ZSX or ZKX: the frame goes
//     to the recorder's line processor (from byte 44) and is done; any other
//     frame acknowledges the announcement senders of its destination 30-33;
//  2. from 55 bytes on, ports 34-35/36-37: 2427 with 2727 MGCP, 5060 SIP,
//     1720 H.323 (the payload from byte 42 to the frame's end goes to the
//     parser hook) and the frame is done;
//  3. "ANS" at 42: the Z1W reply hook (the frame goes on);
//  4. MAC learning: the first such frame and every third one after it give
//     the registry entry whose hardware address is bytes 42-47 the frame's
//     source address;
//  5. RTP version 2 without padding, extension or contributing sources
//     (byte 42 = 0x80) of payload type 8 (A-law), 0 (mu-law) or 18
//     (G.729A) (the marker bit of byte 43 is ignored), whose UDP length
//     less 20 is the payload length and whose frame holds the payload and
//     the 8 CallAddressTrailer bytes behind it: the stream step.
//
// Hooks for the signalling parsers and the Z1W steps run under PacketLock.
// Locks in the service's order (service/capture/service_locks.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/clock/clock.h"
#include "platform/pcap/pcap.h"
#include "service/network/stream_recorder.h"

namespace qvservice {
class TForm1;
}

namespace qvservice::network {

inline constexpr std::uint32_t kMinFrameBytes = 49;
inline constexpr std::uint32_t kMaxFrameBytes = 1799;
inline constexpr std::size_t kMaxRtpPayload = 2048;
inline constexpr std::array<std::uint8_t, 3> kDefaultMakerMacPrefix{0x00, 0x4B, 0x4F};

// What later steps plug into the dispatcher. Empty hooks do nothing (a
// signalling frame is still done). `handle` is the adapter the frame came
// on (commands to Z1W recorders are injected through it); `frame` is the
// whole captured frame.
struct DispatchHooks {
    // ARP-typed frame of a Z1W recorder, after its address was learned.
    std::function<void(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> frame)> Z1wDiscovery;
    // "ANS" at byte 42: a Z1W recorder's reply.
    std::function<void(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> frame)> Z1wReply;
    // Signalling: the frame from byte 42 to its end (the trailer, if any,
    // is its last 8 bytes).
    std::function<void(std::span<const std::uint8_t> fromByte42)> ParseMgcp;
    std::function<void(std::span<const std::uint8_t> fromByte42)> ParseSip;
    std::function<void(std::span<const std::uint8_t> fromByte42)> ParseH323;
};

class PacketDispatcher {
public:
    PacketDispatcher(TForm1& form, StreamRecorder& streams, qv::platform::Clock* clock,
                     std::array<std::uint8_t, 3> makerMacPrefix = kDefaultMakerMacPrefix);

    // Set before capture starts.
    DispatchHooks hooks;

    // Handles one frame (waits for PacketLock).
    void ProcessPacket(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> frame,
                       std::uint32_t capturedLength);

private:
    void HandleArp(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> f);
    void HandleIp(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> f);
    std::uint32_t Tick();

    TForm1& form_;
    StreamRecorder& streams_;
    qv::platform::Clock& clock_;
    std::array<std::uint8_t, 3> prefix_;
    // Parse state that outlives a frame (under PacketLock).
    int macLearningCounter_ = 0;
    bool firstFrame_ = true;
};

}  // namespace qvservice::network
