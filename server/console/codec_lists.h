// The two lists of target formats that the configuration download offers the
// consoles: what recordings of ZM and ZM4 recorders (8-bit PCM mono) and of
// every other kind (16-bit PCM stereo once decoded) can be converted into,
// from the codec registry.
//
// Filters, as the settings page expects them: list 1 keeps formats of 8000
// samples per second below 8000 bytes per second; list 2 formats of 8000
// samples per second below 16000 bytes per second, MPEG Layer-3 only up to
// 4000 bytes per second and the Windows Media tags 352 and 353 only at
// exactly 1500. Each list holds at most 100 formats. Built once, on first use,
// and only read afterwards (thread-safe).
#pragma once

#include <string>
#include <vector>

#include "common/audio/codec_registry.h"

namespace qvhttp {

inline constexpr std::size_t kCodecListCapacity = 100;

struct CodecLists {
    std::vector<qv::audio::FormatEntry> zm;     // list 1
    std::vector<qv::audio::FormatEntry> other;  // list 2
};

// The lists of this process.
const CodecLists& ServerCodecLists();

// The lists built from the registry now (pure; ServerCodecLists keeps the first result).
CodecLists BuildCodecLists();

}  // namespace qvhttp
