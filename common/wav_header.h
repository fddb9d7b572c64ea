// The WAV headers of the recordings the capture side writes into TempData,
// byte for byte, and the reading of a recording's header:
//  - AlawWavHeader, 46 bytes: two-channel A-law, 8000 Hz, 16000 B/s,
//    format block of 18 bytes; RIFF size = data size + 38.
//  - PcmWavHeader, 44 bytes: one-channel unsigned 8-bit PCM, 8000 Hz,
//    format block of 16 bytes; RIFF size = data size + 36.
//  - NetworkWavHeader, 46 bytes: network calls in A-law (tag 6), mu-law
//    (tag 7) or G.729A (tag 131; 2000 B/s, block align 0, 1 bit).
// All numbers little-endian; the format block is an audio::WaveFormat.
// ParseWavHeader reads the fixed layout every
// program relies on (RIFF, WAVE, "fmt " of 16 or 18 bytes, then "data" at
// once) and nothing more general. FinishFromFileLength recomputes the sizes
// of a recording left growing by a crash from its length on disk.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/audio/wave_format.h"
#include "platform/result.h"

namespace qv {

inline constexpr std::size_t kAlawWavHeaderSize = 46;
inline constexpr std::size_t kPcmWavHeaderSize = 44;
inline constexpr std::size_t kNetworkWavHeaderSize = 46;

// Data size written into a new A-law recording before any audio: 8 seconds.
inline constexpr std::uint32_t kAlawCreationDataSize = 8 * 16000;

std::array<std::uint8_t, kAlawWavHeaderSize> AlawWavHeader(std::uint32_t dataSize);
std::array<std::uint8_t, kPcmWavHeaderSize> PcmWavHeader(std::uint32_t dataSize);

// `formatTag` is audio::kTagAlaw, kTagMulaw or kTagG729a; any other value
// is an error.
Result<std::array<std::uint8_t, kNetworkWavHeaderSize>> NetworkWavHeader(std::uint16_t formatTag,
                                                                         std::uint32_t dataSize);

// What a recording's header says: its sizes around the format block.
struct WavHeaderInfo {
    std::uint32_t riffSize = 0;
    std::uint32_t formatSize = 0;  // 16 or 18
    audio::WaveFormat format;      // the block's six values; no extra bytes
    std::uint32_t dataSize = 0;
    std::size_t headerSize = 0;  // 44 or 46: where the audio starts
};

// Reads the header at the start of `bytes` (at least the header; more may
// follow). Errors name what is wrong; never reads past `bytes`.
Result<WavHeaderInfo> ParseWavHeader(std::span<const std::uint8_t> bytes);

// The header `header` (as read from a file of `fileLength` bytes) with its
// sizes recomputed from that length: data size = length - header size, cut to
// whole blocks and to what 32 bits hold; RIFF size = length - 8, so the header
// describes the file exactly even with a half frame cut by a crash (beyond
// 4 GiB: data size + header size - 8).
// Returns the new header bytes (same length as the parsed header).
Result<std::string> HeaderForFileLength(std::span<const std::uint8_t> header, std::uint64_t fileLength);

// The format of the header `model` (a recording kind's header) laid out in
// `headerSize` bytes (44: format block of 16 bytes, 46: of 18 with cbSize
// 0), so it can replace a header of that length in place; the sizes are
// the model's (HeaderForFileLength sets them). Errors: a model that does
// not parse, a size other than 44 or 46.
Result<std::string> HeaderInFormatOf(std::span<const std::uint8_t> model, std::size_t headerSize);

// Rewrites the header of the recording at `path` in place with the sizes its
// length gives (HeaderForFileLength). The audio is not touched; a file whose
// header cannot be read is left unchanged and reported.
Status FinishFromFileLength(const std::filesystem::path& path);

}  // namespace qv
