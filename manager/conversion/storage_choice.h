// How the mover stores a recording: moved unchanged, converted into the
// target format, or split at CTI transfers into segments (each of which is
// then moved or converted by the same rule). Pure decisions over the values
// the mover already holds; no I/O.
//
// Move rule: unchanged when the source is G.729A (network recordings in
// G.729A are never converted), when a ZM or ZM4 recording's target is PCM,
// or when any other recording's target is A-law; otherwise converted. The
// rule compares format tags only, so a mono A-law target still stores a
// two-channel A-law recording as it is. A recording whose header could not
// be read is stored unchanged (a conversion could not read it either).
//
// Split: only recordings whose call data comes from the call data matcher
// (not network recordings) with number source 3 (CTI), the split switch on,
// more than one extension and one transfer time per extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/audio/wave_format.h"
#include "common/device_id.h"

namespace qvmanager {

enum class StoreMethod { Move, Convert };
enum class Storage { Move, Convert, Split };

// True for the 8-bit PCM mono recorders (ZM, ZM4).
bool IsZmKind(qv::DeviceKind kind);

StoreMethod ChooseStoreMethod(qv::DeviceKind kind, std::optional<uint16_t> sourceFormatTag,
                              const qv::audio::WaveFormat& target);

struct StorageInput {
    qv::DeviceKind kind = qv::DeviceKind::ZS;
    std::optional<uint16_t> sourceFormatTag;  // tag at offset 20 of the raw header; nullopt if unreadable
    qv::audio::WaveFormat target;             // the mover's copy of the kind's target format
    int numberSource = 0;                     // 0, 1 billing, 2, 3 CTI
    bool splitSwitch = false;
    std::size_t extensionCount = 0;
    std::size_t transferCount = 0;
};

Storage ChooseStorage(const StorageInput& input);

}  // namespace qvmanager
