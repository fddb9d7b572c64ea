// ZS framing: one 64-byte frame per E1 frame (8000 per second): the marker
// FF FF, two further bytes, then for each of the 30 lines its channel-1 byte
// and its channel-2 byte (one A-law sample of each direction). A line without
// a call carries the trunk's idle pattern (one idle byte per channel); a trunk
// without signal sends zero bytes only.
//
// Inside a frame the recorder never sends 0xFF (it sends 0xFE instead), so the
// marker stays the only FF FF pair and steady framing shows as exactly two
// 0xFF bytes per frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/framing/framer.h"

namespace qvsim {

inline constexpr int kZsLines = 30;
inline constexpr std::size_t kZsFrameBytes = 64;
// What the recorder puts in the two further bytes (HDLC flag, an idle D-channel).
inline constexpr std::uint8_t kZsFurtherByte = 0x7E;

struct ZsLinePair {
    std::uint8_t channel1 = 0;
    std::uint8_t channel2 = 0;
};

using ZsFrame = std::array<std::uint8_t, kZsFrameBytes>;

// A data byte as the recorder sends it (0xFF becomes 0xFE).
constexpr std::uint8_t ZsDataByte(std::uint8_t byte) { return byte == 0xFF ? 0xFE : byte; }

// The frame for the given line bytes; `further` are bytes 2 and 3. Line bytes
// and further bytes pass through ZsDataByte.
ZsFrame BuildZsFrame(std::span<const ZsLinePair, kZsLines> lines, std::uint8_t further1 = kZsFurtherByte,
                     std::uint8_t further2 = kZsFurtherByte);
// The frame of a trunk without signal: 64 zero bytes.
ZsFrame SilentZsFrame();

// The E1 framer: a ZS stream, or with `withDChannel` a ZSX stream, whose
// frames also carry the D-channel bytes of both directions.
class ZsFramer final : public Framer {
public:
    ZsFramer(std::uint8_t idle1, std::uint8_t idle2, bool withDChannel = false)
        : idle1_(idle1), idle2_(idle2), withDChannel_(withDChannel) {}
    Kind kind() const override { return withDChannel_ ? Kind::ZSX : Kind::ZS; }
    int SamplesPerFrame() const override { return 1; }
    void AppendFrame(const FrameInput& input, std::vector<std::uint8_t>& out) const override;

private:
    std::uint8_t idle1_;
    std::uint8_t idle2_;
    bool withDChannel_;
};

}  // namespace qvsim
