#include "sim/framing/zm_framer.h"

#include <algorithm>
#include <cmath>

namespace qvsim {

std::uint8_t ZmSample(std::int16_t linear) {
    const long v = std::lround(128.0 + linear / 256.0);
    return static_cast<std::uint8_t>(std::clamp(v, 0L, static_cast<long>(kZmMaxSample)));
}

std::uint8_t ZmRingSample(std::uint64_t n) { return (n / kZmRingPeriod) % 2 == 0 ? kZmRingHigh : kZmRingLow; }

void AppendZmFrame(std::span<const std::vector<std::uint8_t>> samples, std::vector<std::uint8_t>& out) {
    std::uint8_t status = 0;
    std::size_t periods = 0;
    for (std::size_t k = 0; k < samples.size() && k < 4; ++k) {
        if (samples[k].empty()) continue;
        status |= static_cast<std::uint8_t>(1u << k);
        periods = std::max(periods, samples[k].size());
    }
    out.push_back(0xFE);
    out.push_back(status);
    for (std::size_t s = 0; s < periods; ++s) {
        for (int k = 3; k >= 0; --k) {
            if (!(status & (1u << k))) continue;
            const auto& line = samples[static_cast<std::size_t>(k)];
            out.push_back(std::min(s < line.size() ? line[s] : std::uint8_t{128}, kZmMaxSample));
        }
    }
}

void ZmFramer::AppendFrame(const FrameInput& input, std::vector<std::uint8_t>& out) const {
    std::vector<std::uint8_t> lines[4];
    if (input.signal) {
        for (std::size_t k = 0; k < input.lines.size() && k < 4; ++k) {
            const LineFrame& l = input.lines[k];
            if (!l.active && !l.ringing) continue;
            lines[k].resize(kZmFrameSamples);
            for (int s = 0; s < kZmFrameSamples; ++s)
                lines[k][s] = l.ringing ? ZmRingSample(l.ringSample + static_cast<std::uint64_t>(s))
                                        : ZmSample(s < static_cast<int>(l.channel1.size()) ? l.channel1[s] : 0);
        }
    }
    AppendZmFrame(lines, out);
}

}  // namespace qvsim
