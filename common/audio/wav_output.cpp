#include "common/audio/wav_output.h"

namespace qv::audio {

namespace {

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string BuildWavHeader(std::span<const uint8_t> block, uint32_t dataSize) {
    const auto f = static_cast<uint32_t>(block.size());
    std::string h;
    h.reserve(28 + block.size());
    h += "RIFF";
    Put32(h, f + dataSize + 20);
    h += "WAVEfmt ";
    Put32(h, f);
    h.append(block.begin(), block.end());
    h += "data";
    Put32(h, dataSize);
    return h;
}

std::string BuildWavHeader(const WaveFormat& format, uint32_t dataSize) {
    const std::string block = format.Serialize();
    return BuildWavHeader({reinterpret_cast<const uint8_t*>(block.data()), block.size()}, dataSize);
}

}  // namespace qv::audio
