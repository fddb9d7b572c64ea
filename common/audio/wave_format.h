// WaveFormat: the WAVEFORMATEX block that describes audio in a WAV file and in
// the settings (two target formats): format tag, channels, sample rate, byte
// rate, block alignment, bits per sample and the extra bytes its cbSize counts.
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

struct WaveFormat {
    uint16_t formatTag = kTagPcm;
    uint16_t channels = 1;
    uint32_t samplesPerSec = 8000;
    uint32_t avgBytesPerSec = 8000;
    uint16_t blockAlign = 1;
    uint16_t bitsPerSample = 8;
    std::vector<uint8_t> extra;  // cbSize is extra.size()

    // The 18 bytes of WAVEFORMATEX and the extra bytes.
    std::string Serialize() const;

    // Equal in the six values the settings and the server's lists compare:
    // tag, byte rate, sample rate, channels, bits, block alignment.
    bool SameSixValues(const WaveFormat& other) const;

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

}  // namespace qv::audio
