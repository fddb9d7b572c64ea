// WaveFormat: the one description of an audio format in this system, the
// WAVEFORMATEX block: format tag, channels, sample rate, byte rate, block
// alignment, bits per sample and the extra bytes its cbSize counts. The WAV
// headers (common/wav_header.h), the settings' target formats
// (common/settings_data_file.h), the codec registry, the server's format
// lists and the console all take it; a file whose layout around the block
// differs keeps a thin view that holds a WaveFormat.
// Serialised as 18 little-endian bytes followed by the extra bytes; parsed from
// a "fmt " chunk of 16 bytes (no cbSize) or more. Pure; no I/O.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qv::audio {

inline constexpr uint16_t kTagPcm = 1;
inline constexpr uint16_t kTagAlaw = 6;
inline constexpr uint16_t kTagMulaw = 7;
inline constexpr uint16_t kTagMp3 = 85;     // MPEG Layer-3
inline constexpr uint16_t kTagG729a = 131;  // G.729A as network recordings carry it

// Bytes of a WAVEFORMATEX before its extra bytes (cbSize included).
inline constexpr std::size_t kWaveFormatSize = 18;

// A default WaveFormat is all zero, as an unread block is.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra;  // cbSize is extra.size()

    // The 18 bytes of WAVEFORMATEX and the extra bytes.
    std::string Serialize() const;
    // The same with `cbSize` written as given, for a file that stores the
    // field apart from the number of extra bytes it holds.
    std::string SerializeWithExtraSize(uint16_t cbSize) const;

    // Equal in the six values the settings and the server's lists compare:
    // tag, byte rate, sample rate, channels, bits, block alignment.
    bool SameSixValues(const WaveFormat& other) const;
    // Takes those six values of `other`; the extra bytes stay.
    void SetSixValues(const WaveFormat& other);

    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// Parses a format block of `bytes.size()` bytes as a "fmt " chunk holds it:
// at least 16 bytes; from 18 bytes on the cbSize field, whose extra bytes must
// fit in the block.
Result<WaveFormat> ParseWaveFormat(std::span<const uint8_t> bytes);

// The fixed formats of the recorders: 8-bit PCM mono (ZM, ZM4), two-channel
// A-law or mu-law (all other kinds), 16-bit stereo PCM (their decoded form).
WaveFormat PcmFormat(uint16_t channels, uint16_t bits, uint32_t rate = 8000);
WaveFormat G711Format(uint16_t tag, uint16_t channels, uint32_t rate = 8000);
// G.729A two-channel as network recordings carry it: 2000 B/s, block
// alignment 0, 1 bit per sample.
WaveFormat G729aNetworkFormat();

}  // namespace qv::audio
