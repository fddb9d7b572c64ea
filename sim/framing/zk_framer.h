// ZK framing: per sample period, for each port 1..4 in turn, the marker
// FF, the port byte (0..3), then pair 1 channel 1, pair 1 channel 2, pair 2
// channel 1, pair 2 channel 2 (one A-law sample each): 24 bytes per period,
// 192 000 bytes a second. ZKX recorders stream the same over USB.
//
// Scenario line L (1..8) is port (L + 1) / 2, pair 2 - L mod 2, so lines 1
// and 2 are port 1 pairs 1 and 2, and so on. A line without a call sends the
// idle byte 0xD5 on both channels. The recorder never sends 0xFF as data (a
// sample that encodes to FF is sent as FE), so only markers are FF.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/framing/framer.h"

namespace qvsim {

inline constexpr int kZkLines = 8;
inline constexpr int kZkPorts = 4;
inline constexpr std::size_t kZkFrameBytes = 24;
inline constexpr std::uint8_t kZkIdleByte = 0xD5;

constexpr int ZkPortOfLine(int line) { return (line + 1) / 2; }
constexpr int ZkPairOfLine(int line) { return 2 - line % 2; }
// A data byte as the recorder sends it (0xFF becomes 0xFE).
constexpr std::uint8_t ZkDataByte(std::uint8_t byte) { return byte == 0xFF ? 0xFE : byte; }

struct ZkLineBytes {
    std::uint8_t channel1 = kZkIdleByte;
    std::uint8_t channel2 = kZkIdleByte;
};

using ZkFrame = std::array<std::uint8_t, kZkFrameBytes>;

// The period for the given bytes of lines 1..8 (index line - 1); the bytes
// pass through ZkDataByte.
ZkFrame BuildZkFrame(std::span<const ZkLineBytes, kZkLines> lines);

class ZkFramer final : public Framer {
public:
    explicit ZkFramer(Kind kind = Kind::ZK) : kind_(kind) {}
    Kind kind() const override { return kind_; }
    int SamplesPerFrame() const override { return 1; }
    // Without signal every line sends the idle byte.
    void AppendFrame(const FrameInput& input, std::vector<std::uint8_t>& out) const override;

private:
    Kind kind_;
};

}  // namespace qvsim
