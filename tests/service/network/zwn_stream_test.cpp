// The ZWN USB stream steps: separators (split over reads, broken ones kept),
// the first and the short packets dropped, and the packet classes (SIP from
// byte 11 or 10, MGCP, H.323, RTP with both length bytes).
#include <gtest/gtest.h>

#include "service/network/zwn_stream.h"

namespace qvservice::network::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
const Bytes kSep{0x0A, 0xFF, 0x0A, 0xFF, 0x0A};

Bytes Body(std::size_t n, std::uint8_t fill) { return Bytes(n, fill); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<Bytes> Split(const std::vector<Bytes>& reads) {
    ZwnStreamSplitter splitter;
    std::vector<Bytes> got;
    for (const auto& r : reads) splitter.SplitStream(r, [&](std::span<const std::uint8_t> p) { got.emplace_back(p.begin(), p.end()); });
    return got;
}

TEST(ZwnSplitter, Table) {
    const Bytes p1 = Body(40, 0x11), p2 = Body(40, 0x22), p3 = Body(40, 0x33);
    const Bytes broken = Cat({Body(20, 0x44), {0x0A, 0xFF, 0x0A, 0x41}, Body(20, 0x44)});
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<Bytes> packets;
    };
    const Case cases[] = {
        {"the first packet is dropped", {Cat({kSep, p1, kSep, p2, kSep})}, {p2}},
        {"a separator split over reads", {Cat({kSep, p1, kSep, p2, {0x0A, 0xFF, 0x0A}}), Cat({{0xFF, 0x0A}, p3, kSep})}, {p2, p3}},
        {"0A FF 0A 41 stays in the packet", {Cat({kSep, p1, kSep, broken, kSep})}, {broken}},
        {"30 bytes dropped, 31 kept", {Cat({kSep, p1, kSep, Body(30, 5), kSep, Body(31, 6), kSep})}, {Body(31, 6)}},
        {"one byte per read", {}, {p2}},
        {"0A 0A: the breaking byte starts nothing", {Cat({kSep, p1, kSep, Body(35, 7), {0x0A, 0x0A, 0xFF, 0x0A, 0xFF, 0x0A}, p2, kSep})},
         {Cat({Body(35, 7), {0x0A, 0x0A, 0xFF, 0x0A, 0xFF, 0x0A}, p2})}},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> reads = c.reads;
        if (reads.empty()) {
            for (std::uint8_t b : Cat({kSep, p1, kSep, p2, kSep})) reads.push_back({b});
        }
        EXPECT_EQ(Split(reads), c.packets) << c.name;
    }
}

TEST(ZwnSplitter, APacketKeepsAtMost10000Bytes) {
    const auto got = Split({Cat({kSep, Body(40, 1), kSep, Body(12000, 2), kSep})});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Body(10000, 2));
}

// A compact packet: ports, UDP length, payload from 10, trailer last.
Bytes Packet(std::uint16_t source, std::uint16_t destination, const Bytes& udpPayload, const Bytes& trailer,
             int udpLength = -1) {
    Bytes p(10, 0);
    p[2] = source >> 8;
    p[3] = source & 0xFF;
    p[4] = destination >> 8;
    p[5] = destination & 0xFF;
    const int length = udpLength >= 0 ? udpLength : static_cast<int>(udpPayload.size() + 8);
    p[6] = static_cast<std::uint8_t>(length >> 8);
    p[7] = static_cast<std::uint8_t>(length & 0xFF);
    p.insert(p.end(), udpPayload.begin(), udpPayload.end());
    p.insert(p.end(), trailer.begin(), trailer.end());
    return p;
}

Bytes Rtp(std::uint8_t type, std::size_t audio, std::uint8_t fill) {
    Bytes r(12, 0);
    r[0] = 0x80;
    r[1] = type;
    r.resize(12 + audio, fill);
    return r;
}

const Bytes kTrailer{10, 0, 0, 1, 10, 0, 0, 2};

TEST(ZwnPacketClass, Table) {
    const Bytes sipText(60, 'S');
    struct Case {
        const char* name;
        Bytes packet;
        ZwnPacket::Kind kind;
        std::size_t from = 0;  // signalling start
    };
    const Case cases[] = {
        {"destination 5060: SIP from byte 11", Packet(40000, 5060, sipText, kTrailer), ZwnPacket::Kind::Sip, 11},
        {"source 5060, no pair in 3..9: SIP from byte 10", Packet(5060, 0x0101, sipText, kTrailer), ZwnPacket::Kind::Sip, 10},
        {"MGCP 2427 to 2727", Packet(2427, 2727, Bytes(40, 'M'), kTrailer), ZwnPacket::Kind::Mgcp, 10},
        {"MGCP of length 40 reaches no parser", Packet(2427, 2727, Bytes(22, 'M'), {}), ZwnPacket::Kind::None},
        {"H.323 1720", Packet(1720, 0x0101, Bytes(40, 'H'), kTrailer), ZwnPacket::Kind::H323, 10},
        {"RTP A-law", Packet(8000, 8002, Rtp(8, 160, 0x55), kTrailer, 8 + 12 + 160), ZwnPacket::Kind::Rtp},
        {"RTP payload type 9 is no stream", Packet(8000, 8002, Rtp(9, 160, 0x55), kTrailer, 180), ZwnPacket::Kind::None},
        {"a short UDP length", Packet(8000, 8002, Rtp(8, 160, 0x55), kTrailer, 20), ZwnPacket::Kind::None},
        {"a length beyond the packet", Packet(8000, 8002, Rtp(8, 160, 0x55), kTrailer, 8 + 12 + 161), ZwnPacket::Kind::None},
    };
    for (const Case& c : cases) {
        const ZwnPacket got = ClassifyZwnPacket(c.packet);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        if (c.kind == ZwnPacket::Kind::Sip || c.kind == ZwnPacket::Kind::Mgcp || c.kind == ZwnPacket::Kind::H323) {
            EXPECT_EQ(got.signalling.data(), c.packet.data() + c.from) << c.name;
            EXPECT_EQ(got.signalling.size(), c.packet.size() - c.from) << c.name;
        }
    }
}

TEST(ZwnPacketClass, PayloadsOf240And320BytesKeepTheirLengthAndTrailer) {
    for (std::size_t audio : {240u, 320u}) {
        const Bytes p = Packet(8000, 8002, Rtp(8, audio, 0x5A), kTrailer, static_cast<int>(8 + 12 + audio));
        const ZwnPacket got = ClassifyZwnPacket(p);
        ASSERT_EQ(got.kind, ZwnPacket::Kind::Rtp) << audio;
        EXPECT_EQ(got.payload.size(), audio);
        EXPECT_EQ(got.payload[audio - 1], 0x5A);
        EXPECT_EQ(got.trailerA, (Ipv4{10, 0, 0, 1}));
        EXPECT_EQ(got.trailerB, (Ipv4{10, 0, 0, 2}));
        EXPECT_EQ(got.sourcePort, 8000);
        EXPECT_EQ(got.destinationPort, 8002);
        EXPECT_EQ(got.codec, Codec::Alaw);
    }
}

TEST(ZwnPacketClass, Codecs) {
    const std::pair<std::uint8_t, Codec> cases[] = {{8, Codec::Alaw}, {18, Codec::G729a}, {0, Codec::Mulaw}};
    for (const auto& [type, codec] : cases) {
        const ZwnPacket got = ClassifyZwnPacket(Packet(8000, 8002, Rtp(type, 20, 1), kTrailer, 40));
        ASSERT_EQ(got.kind, ZwnPacket::Kind::Rtp) << int(type);
        EXPECT_EQ(got.codec, codec);
    }
}

}  // namespace
}  // namespace qvservice::network::test
