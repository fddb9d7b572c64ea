// ZM4 framing: one frame per 40 sample periods (5 ms, 200 frames a second):
// 160 bytes of audio, byte 4i + k sample i of line k+1, then the FrameSync
// marker 0A FF 0A FF 0A. Samples are unsigned 8-bit: a line without signal
// (on hook, not ringing) sends the idle sample 0; a ringing line sends level
// steps between 30 and 225 every 160 samples; a line with a signal (a call,
// a seized line between rings, a caller-ID or DTMF burst) sends 128 +
// linear / 256, kept within 9..FE so it is never idle and never FF, and 0A
// is sent as 0B. So no audio byte is FF or 0A, and the marker can never be
// found inside the audio or reach into it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/framing/framer.h"

namespace qvsim {

inline constexpr int kZm4FrameSamples = 40;
inline constexpr std::uint8_t kZm4IdleSample = 0;
inline constexpr std::array<std::uint8_t, 5> kZm4FrameSync{0x0A, 0xFF, 0x0A, 0xFF, 0x0A};

// A linear sample of a line with signal as the recorder sends it.
std::uint8_t Zm4Sample(std::int16_t linear);

// One frame: `samples[k]` holds the 40 samples of line k+1.
void AppendZm4Frame(const std::array<std::array<std::uint8_t, kZm4FrameSamples>, 4>& samples,
                    std::vector<std::uint8_t>& out);

class Zm4Framer final : public Framer {
public:
    Kind kind() const override { return Kind::ZM4; }
    int SamplesPerFrame() const override { return kZm4FrameSamples; }
    void AppendFrame(const FrameInput& input, std::vector<std::uint8_t>& out) const override;
};

}  // namespace qvsim
