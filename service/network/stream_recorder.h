// StreamRecorder: turns forwarded RTP packets into network recordings (the
// stream step of the packet dispatcher). Each packet's payload is staged per
// line and direction; a full second of one direction (8000 bytes A-law or
// mu-law, 1000 bytes G.729A) moves to that direction's queue; when both
// queues hold a second, the second is written byte-interleaved (even bytes
// direction 0, odd bytes direction 1) into the stream's stereo recording in
// TempData through a LineRecorder, named at its first second written from
// a known recorder ("3dd.mm.yyyy hh mm ss <DeviceId> - <line 1..40>.wav").
//
// Streams: a packet belongs to the first StreamList record it matches. When
// its two ports are equal (8000 to 8000, 6000 to 6000, ...) the key is the
// CallAddressTrailer's address pair, otherwise the port pair; the direction
// of a stream's first packet is direction 0. A new stream takes the lowest
// free line; with all 40 lines in use it is refused, logged once until a
// line frees.
//
// One-way audio is kept: a direction that completes a second while its
// queue still holds one has the queued second written with the other
// direction's staged bytes, padded with silence (0xD5 A-law, 0xFF mu-law,
// the G.729A silent frame). Every packet renews the stream's tick, so a
// stream ends kStreamIdleMs after its last packet, however few bytes its
// packets carry. Closing a stream writes whatever it still holds (queued
// seconds and staged bytes, padded), empties the line's queues, runs the
// call-data report once more and hands the recording over.
//
// Threads: Step runs under PacketLock (the capture thread); CloseStream is
// called with PacketLock and StreamLock held (StopZWNThread and the
// shutdown take them in this order). StreamList under StreamLock, the
// registry lookup under RegistryLock inside it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "service/capture/recording/line_recorder.h"
#include "service/network/stream_list.h"

namespace qvservice {
class TForm1;
}

namespace qvservice::network {

// An age (since the stream's last packet) above this closes a stream.
inline constexpr std::uint32_t kStreamIdleMs = 3000;

// The codec of an RTP payload type: 0 A-law, 1 G.729A, 2 mu-law.
enum class Codec : std::uint8_t { Alaw = 0, G729a = 1, Mulaw = 2 };

// Bytes per second of one direction.
constexpr int ByteRate(Codec c) { return c == Codec::G729a ? 1000 : 8000; }

// One forwarded RTP packet, as the dispatcher hands it over.
struct RtpPacket {
    Codec codec = Codec::Alaw;
    std::uint16_t sourcePort = 0, destinationPort = 0;
    Ipv4 source{};  // the frame's source address: the forwarding recorder
    std::span<const std::uint8_t> payload;
    Ipv4 trailerA{}, trailerB{};  // the CallAddressTrailer
};

// What the call-data report needs (called under PacketLock after each
// second written, and at a stream's close with StreamLock held too, with the
// stream's first packet's ports and addresses).
struct SecondWritten {
    const ipinfo& stream;
    const RtpPacket& packet;
};

class StreamRecorder final : public StreamOwner {
public:
    using LogFn = std::function<void(const std::string&)>;

    StreamRecorder(TForm1& form, StreamList& streams, qv::platform::Clock* clock, LogFn log);
    ~StreamRecorder() override;

    // The stream step for one packet (under PacketLock).
    void Step(const RtpPacket& packet);
    // StreamOwner (under PacketLock and StreamLock).
    void CloseStream(ipinfo& stream) override;

    // Set before capture starts: the call-data report of each second written
    // and of each close.
    std::function<void(const SecondWritten&)> OnSecondWritten;
    // Set before the first packet: every stream of this recorder is named by
    // `deviceId` (a recorder on USB) instead of its forwarder's address.
    void SetDeviceId(std::string deviceId) { fixedDeviceId_ = std::move(deviceId); }

private:
    // Per direction: the second being staged and a queued one. Queuing a
    // second swaps the two buffers (no copy); both are allocated once.
    struct LineState {
        std::array<std::vector<std::uint8_t>, 2> staged;  // kMaxByteRate bytes each
        std::array<std::vector<std::uint8_t>, 2> queue;   // kMaxByteRate bytes each
        std::array<std::size_t, 2> queued{};              // bytes of the queued second; 0: none

        std::span<const std::uint8_t> Queued(std::size_t d) const { return {queue[d].data(), queued[d]}; }
    };

    // A record of this recorder with what a packet is matched by, kept in a
    // small array so the per-packet search reads no record.
    struct StreamKey {
        std::uint16_t portA, portB;
        Ipv4 addressA, addressB;
        ipinfo* record;
    };
    // The records keyed by ports (unequal ones), by their port pair: open
    // addressing with linear probing; an empty slot ends a search.
    static constexpr std::size_t kPortSlots = 128;  // over three times the records there can be
    static_assert(kStreamLines < kPortSlots && kStreamLines < 255, "a free slot always ends a search");
    struct PortSlot {
        std::uint8_t key = 0;  // 1 + the key's place in keys_; 0: empty
    };

    ipinfo* FindOrCreate(const RtpPacket& packet, int& direction);  // takes StreamLock to add
    // The record a packet belongs to, or null (under PacketLock).
    ipinfo* Find(const RtpPacket& packet, int& direction) const;
    static std::size_t PortSlotOf(std::uint16_t a, std::uint16_t b);
    void IndexPorts(std::size_t place);
    void RebuildPortIndex();
    // A direction's count reached the byte rate: its second is queued (and
    // a full queue written first, padded); both queues full: written.
    void SecondComplete(ipinfo& stream, int rate, const RtpPacket& packet);
    // Writes direction 0 and direction 1 bytes as one interleaved stretch,
    // the shorter side padded with silence; names the file first if needed.
    void WriteStretch(ipinfo& stream, std::span<const std::uint8_t> d0, std::span<const std::uint8_t> d1,
                      const RtpPacket* packet, bool streamLockHeld);
    recording::LineRecorder& RecorderFor(const std::string& deviceId);
    std::uint32_t Tick();

    TForm1& form_;
    StreamList& streams_;
    qv::platform::Clock& clock_;
    LogFn log_;
    std::array<LineState, kStreamLines> lines_;
    // This recorder's records in their list order, changed only under
    // PacketLock: added with each record, removed by CloseStream, which
    // every removal of a record calls first.
    std::vector<StreamKey> keys_;
    std::array<PortSlot, kPortSlots> portIndex_{};
    std::vector<std::uint8_t> interleave_;  // one second of both directions
    std::map<std::string, std::unique_ptr<recording::LineRecorder>> recorders_;  // per forwarding DeviceId
    bool refusalLogged_ = false;
    std::string fixedDeviceId_;
};

}  // namespace qvservice::network
