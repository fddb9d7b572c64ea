// The header of the WAV files this system writes from converted or cut audio:
// "RIFF", RIFF size, "WAVE", "fmt ", F, the F bytes of the format block as
// given, "data", data size; 28 + F bytes, all numbers little-endian, no other
// chunk (readers expect "data" right after "fmt "). The RIFF size counts the
// file from byte 8 on: F + data size + 20. Pure.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/audio/wave_format.h"

namespace qv::audio {

// Largest data size a header can describe with its RIFF size in 32 bits.
constexpr uint64_t MaxWavDataSize(std::size_t formatBlockSize) {
    return 0xFFFFFFFFull - 20 - formatBlockSize;
}

std::string BuildWavHeader(std::span<const uint8_t> formatBlock, uint32_t dataSize);

// The whole WAVEFORMATEX with its extra bytes as the format block (F = 18 + cbSize).
std::string BuildWavHeader(const WaveFormat& format, uint32_t dataSize);

inline std::size_t WavHeaderSize(const WaveFormat& format) { return 28 + 18 + format.extra.size(); }

}  // namespace qv::audio
