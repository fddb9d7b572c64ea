#include "sim/framing/zm4_framer.h"

#include <algorithm>
#include <cmath>

#include "sim/framing/zm_framer.h"

namespace qvsim {

std::uint8_t Zm4Sample(std::int16_t linear) {
    const long v = std::clamp(std::lround(128.0 + linear / 256.0), 9L, 0xFEL);
    return static_cast<std::uint8_t>(v == 0x0A ? 0x0B : v);
}

void AppendZm4Frame(const std::array<std::array<std::uint8_t, kZm4FrameSamples>, 4>& samples,
                    std::vector<std::uint8_t>& out) {
    for (int i = 0; i < kZm4FrameSamples; ++i)
        for (std::size_t k = 0; k < 4; ++k) out.push_back(samples[k][static_cast<std::size_t>(i)]);
    out.insert(out.end(), kZm4FrameSync.begin(), kZm4FrameSync.end());
}

void Zm4Framer::AppendFrame(const FrameInput& input, std::vector<std::uint8_t>& out) const {
    std::array<std::array<std::uint8_t, kZm4FrameSamples>, 4> lines{};
    for (auto& line : lines) line.fill(kZm4IdleSample);
    if (input.signal) {
        for (std::size_t k = 0; k < input.lines.size() && k < 4; ++k) {
            const LineFrame& l = input.lines[k];
            if (!l.active && !l.ringing) continue;
            for (int s = 0; s < kZm4FrameSamples; ++s)
                lines[k][static_cast<std::size_t>(s)] =
                    l.ringing ? ZmRingSample(l.ringSample + static_cast<std::uint64_t>(s))
                              : Zm4Sample(s < static_cast<int>(l.channel1.size()) ? l.channel1[s] : 0);
        }
    }
    AppendZm4Frame(lines, out);
}

}  // namespace qvsim
