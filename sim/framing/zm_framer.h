// ZM framing: one frame per 256 sample periods (32 ms): the marker 0xFE, a
// status byte with bit k set while line k+1 rings or carries a signal (a
// call, a seized line between rings, a caller-ID or DTMF burst), then per
// sample period one unsigned 8-bit sample of each such line, the highest
// line first. A ringing line carries level steps between 30 and 225 every
// 160 samples; other audio is 128 + linear / 256, and the recorder never
// sends 0xFE or 0xFF as a sample (they become 0xFD), so 0xFE is always a
// marker. A frame of a recorder without signal lists no line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/framing/framer.h"

namespace qvsim {

inline constexpr int kZmFrameSamples = 256;
inline constexpr int kZmRingPeriod = 160;
inline constexpr std::uint8_t kZmRingLow = 30;
inline constexpr std::uint8_t kZmRingHigh = 225;
inline constexpr std::uint8_t kZmMaxSample = 0xFD;

// A linear sample as the recorder sends it.
std::uint8_t ZmSample(std::int16_t linear);
// Sample n of a ring (n counted from the ring's start): high first.
std::uint8_t ZmRingSample(std::uint64_t n);

// One frame from the lines' samples: `samples[k]` holds the 256 samples of
// line k+1, or is empty when the line sends nothing.
void AppendZmFrame(std::span<const std::vector<std::uint8_t>> samples, std::vector<std::uint8_t>& out);

class ZmFramer final : public Framer {
public:
    Kind kind() const override { return Kind::ZM; }
    int SamplesPerFrame() const override { return kZmFrameSamples; }
    void AppendFrame(const FrameInput& input, std::vector<std::uint8_t>& out) const override;
};

}  // namespace qvsim
