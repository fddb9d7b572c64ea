// PacketDispatcher: Sniffer::ProcessPacket, the one dispatcher every captured
// frame of every adapter goes through, one frame at a time under PacketLock.
// Frames of 49 to 1799 captured bytes are handled: recorder announcements
// (ARP-typed) go to the registry and the Z1W step; frames of network-mode
// recorders to their line processors; MGCP, SIP and H.323 to the parser hook;
// Z1W replies to their hook; RTP of A-law, mu-law and G.729A to the stream step.
// Hooks run under PacketLock.
// Locks in the service's order (service/capture/service_locks.h).
// The order of the checks and the offsets they read: docs/capture.md.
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
