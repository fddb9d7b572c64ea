#include "common/audio/wave_format.h"

namespace qv::audio {

namespace {

void Put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint16_t Get16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Get32(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::string WaveFormat::Serialize() const {
    std::string out;
    out.reserve(18 + extra.size());
    Put16(out, formatTag);
    Put16(out, channels);
    Put32(out, samplesPerSec);
    Put32(out, avgBytesPerSec);
    Put16(out, blockAlign);
    Put16(out, bitsPerSample);
    Put16(out, static_cast<uint16_t>(extra.size()));
    out.append(extra.begin(), extra.end());
    return out;
}

bool WaveFormat::SameSixValues(const WaveFormat& o) const {
    return formatTag == o.formatTag && avgBytesPerSec == o.avgBytesPerSec &&
           samplesPerSec == o.samplesPerSec && channels == o.channels &&
           bitsPerSample == o.bitsPerSample && blockAlign == o.blockAlign;
}

Result<WaveFormat> ParseWaveFormat(std::span<const uint8_t> bytes) {
    if (bytes.size() < 16) {
        return Fail("format block of " + std::to_string(bytes.size()) + " bytes, at least 16 needed");
    }
    WaveFormat f;
    f.formatTag = Get16(bytes, 0);
    f.channels = Get16(bytes, 2);
    f.samplesPerSec = Get32(bytes, 4);
    f.avgBytesPerSec = Get32(bytes, 8);
    f.blockAlign = Get16(bytes, 12);
    f.bitsPerSample = Get16(bytes, 14);
    if (bytes.size() >= 18) {
        const std::size_t cb = Get16(bytes, 16);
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

}  // namespace qv::audio
