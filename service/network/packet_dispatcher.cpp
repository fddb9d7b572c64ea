#include "service/network/packet_dispatcher.h"

#include <algorithm>
#include <cstring>

#include "service/capture/service_form.h"

namespace qvservice::network {

// A frame too long to handle must still show as too long when captured live.
static_assert(qv::platform::pcap::kLiveSnapshotLength > static_cast<int>(kMaxFrameBytes));

namespace {

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

Ipv4 Address(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }

bool Is(const std::uint8_t* p, const char* text, std::size_t n) { return std::memcmp(p, text, n) == 0; }

bool Ports(std::uint16_t a, std::uint16_t b, std::uint16_t x, std::uint16_t y) {
    return (a == x && b == y) || (a == y && b == x);
}

std::optional<Codec> CodecOf(std::uint8_t payloadType) {
    switch (payloadType) {
        case 8: return Codec::Alaw;
        case 18: return Codec::G729a;
        case 0: return Codec::Mulaw;
        default: return std::nullopt;
    }
}

}  // namespace

PacketDispatcher::PacketDispatcher(TForm1& form, StreamRecorder& streams, qv::platform::Clock* clock,
                                   std::array<std::uint8_t, 3> makerMacPrefix)
    : form_(form), streams_(streams), clock_(clock ? *clock : qv::platform::RealClock()), prefix_(makerMacPrefix) {}

// Read for every frame, only for last-seen stamps: the cheap clock will do.
std::uint32_t PacketDispatcher::Tick() { return static_cast<std::uint32_t>(clock_.CoarseNowMs()); }

void PacketDispatcher::ProcessPacket(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> frame,
                                     std::uint32_t capturedLength) {
    std::lock_guard packet(form_.Network.PacketLock);
    // Never beyond the bytes actually at hand.
    const std::size_t length = std::min<std::size_t>(capturedLength, frame.size());
    if (length < kMinFrameBytes || length > kMaxFrameBytes) return;
    const auto f = frame.first(length);
    if (f[12] == 0x08 && f[13] == 0x06) HandleArp(handle, f);
    else HandleIp(handle, f);
}

void PacketDispatcher::HandleArp(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> f) {
    const std::uint8_t* p = f.data();
    const bool maker = std::equal(prefix_.begin(), prefix_.end(), p + 22) && (p[25] == 'i' || p[25] == 'I');
    if (maker || Is(p + 22, "Z1WK", 4)) {
        form_.Network.Registry.LearnZwnAddress(p[26], p[27], Address(p + 28), Tick());
        // A Z1W recorder: device number, registration, pending exchanges.
        if ((p[25] == 'i' || p[25] == 'K') && hooks.Z1wDiscovery) hooks.Z1wDiscovery(handle, f);
    }
    if (Is(p + 22, "ZK8-", 4)) form_.Network.Registry.UpdateLastSeenByAddress(Address(p + 28), Tick());
}

void PacketDispatcher::HandleIp(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> f) {
    const std::uint8_t* p = f.data();
    const Ipv4 source = Address(p + 26);

    // Device routing first: a network-mode line recorder's frame is its
    // processor's, whatever its ports.
    const std::uint32_t now = Tick();
    if (auto deviceId = form_.Network.Registry.FrameFrom(source, now)) {
        const char kind = deviceId->size() > 8 ? (*deviceId)[8] : '\0';
        if (kind == 'M' || kind == 'S' || kind == 'K') {
            form_.Network.Registry.FeedFrame(*deviceId, f);
            return;
        }
    }
    form_.Network.Registry.Acknowledge(Address(p + 30));

    const std::uint16_t sourcePort = Be16(p + 34), destinationPort = Be16(p + 36);
    if (f.size() >= 55) {
        const auto rest = f.subspan(42);
        if (Ports(sourcePort, destinationPort, 2427, 2727)) {
            if (hooks.ParseMgcp) hooks.ParseMgcp(rest);
            return;
        }
        if (sourcePort == 5060 || destinationPort == 5060) {
            if (hooks.ParseSip) hooks.ParseSip(rest);
            return;
        }
        if (sourcePort == 1720 || destinationPort == 1720) {
            if (hooks.ParseH323) hooks.ParseH323(rest);
            return;
        }
    }
    const int payloadLength = Be16(p + 38) - 20;

    if (Is(p + 42, "ANS", 3) && hooks.Z1wReply) hooks.Z1wReply(handle, f);
    bool rtp = p[42] == 0x80;
    // The marker bit starts a talkspurt; it says nothing about the codec.
    const std::optional<Codec> codec = CodecOf(p[43] & 0x7F);
    if (!codec) rtp = false;

    // The first frame after start and every third one after it.
    if (++macLearningCounter_ == 3 || firstFrame_) {
        registry::HardwareAddress mac{};
        std::copy(p + 42, p + 48, mac.begin());
        form_.Network.Registry.LearnHardwareAddress(mac, source, now);
        macLearningCounter_ = 0;
        firstFrame_ = false;
    }

    // Payload and trailer must both be inside the frame.
    if (!rtp || payloadLength <= 0 || payloadLength > static_cast<int>(kMaxRtpPayload)) return;
    const std::size_t payloadEnd = 54 + static_cast<std::size_t>(payloadLength);
    if (payloadEnd + 8 > f.size()) return;
    RtpPacket packet;
    packet.codec = *codec;
    packet.sourcePort = sourcePort;
    packet.destinationPort = destinationPort;
    packet.source = source;
    packet.payload = f.subspan(54, static_cast<std::size_t>(payloadLength));
    packet.trailerA = Address(p + payloadEnd);
    packet.trailerB = Address(p + payloadEnd + 4);
    streams_.Step(packet);
}

}  // namespace qvservice::network
