#include "common/audio/wave_format.h"

#include "common/byte_order.h"

namespace qv::audio {

std::string WaveFormat::Serialize() const { return SerializeWithExtraSize(static_cast<uint16_t>(extra.size())); }

std::string WaveFormat::SerializeWithExtraSize(uint16_t cbSize) const {
    std::string out;
    out.reserve(kWaveFormatSize + extra.size());
    AppendLe16(out, formatTag);
    AppendLe16(out, channels);
    AppendLe32(out, samplesPerSec);
    AppendLe32(out, avgBytesPerSec);
    AppendLe16(out, blockAlign);
    AppendLe16(out, bitsPerSample);
    AppendLe16(out, cbSize);
    out.append(extra.begin(), extra.end());
    return out;
}

bool WaveFormat::SameSixValues(const WaveFormat& o) const {
    return formatTag == o.formatTag && avgBytesPerSec == o.avgBytesPerSec &&
           samplesPerSec == o.samplesPerSec && channels == o.channels &&
           bitsPerSample == o.bitsPerSample && blockAlign == o.blockAlign;
}

void WaveFormat::SetSixValues(const WaveFormat& o) {
    formatTag = o.formatTag;
    avgBytesPerSec = o.avgBytesPerSec;
    samplesPerSec = o.samplesPerSec;
    channels = o.channels;
    bitsPerSample = o.bitsPerSample;
    blockAlign = o.blockAlign;
}

Result<WaveFormat> ParseWaveFormat(std::span<const uint8_t> bytes) {
    if (bytes.size() < 16) {
        return Fail("format block of " + std::to_string(bytes.size()) + " bytes, at least 16 needed");
    }
    WaveFormat f;
    f.formatTag = LoadLe16(bytes, 0);
    f.channels = LoadLe16(bytes, 2);
    f.samplesPerSec = LoadLe32(bytes, 4);
    f.avgBytesPerSec = LoadLe32(bytes, 8);
    f.blockAlign = LoadLe16(bytes, 12);
    f.bitsPerSample = LoadLe16(bytes, 14);
    if (bytes.size() >= 18) {
        const std::size_t cb = LoadLe16(bytes, 16);
        if (18 + cb > bytes.size()) {
            return Fail("format block declares " + std::to_string(cb) + " extra bytes but holds " +
                        std::to_string(bytes.size() - 18));
        }
        f.extra.assign(bytes.begin() + 18, bytes.begin() + 18 + static_cast<std::ptrdiff_t>(cb));
    }
    return f;
}

WaveFormat PcmFormat(uint16_t channels, uint16_t bits, uint32_t rate) {
    const auto align = static_cast<uint16_t>(channels * bits / 8);
    return WaveFormat{kTagPcm, channels, rate, rate * align, align, bits, {}};
}

WaveFormat G711Format(uint16_t tag, uint16_t channels, uint32_t rate) {
    return WaveFormat{tag, channels, rate, rate * channels, channels, 8, {}};
}

WaveFormat G729aNetworkFormat() { return WaveFormat{kTagG729a, 2, 8000, 2000, 0, 1, {}}; }

}  // namespace qv::audio
