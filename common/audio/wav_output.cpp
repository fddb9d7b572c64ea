#include "common/audio/wav_output.h"

#include "common/byte_order.h"

namespace qv::audio {

std::string BuildWavHeader(std::span<const uint8_t> block, uint32_t dataSize) {
    const auto f = static_cast<uint32_t>(block.size());
    std::string h;
    h.reserve(28 + block.size());
    h += "RIFF";
    AppendLe32(h, f + dataSize + 20);
    h += "WAVEfmt ";
    AppendLe32(h, f);
    h.append(block.begin(), block.end());
    h += "data";
    AppendLe32(h, dataSize);
    return h;
}

std::string BuildWavHeader(const WaveFormat& format, uint32_t dataSize) {
    const std::string block = format.Serialize();
    return BuildWavHeader({reinterpret_cast<const uint8_t*>(block.data()), block.size()}, dataSize);
}

}  // namespace qv::audio
