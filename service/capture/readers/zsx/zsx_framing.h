// ZSX frame synchronisation: cuts a ZSX byte stream, delivered in chunks of
// any size, into its 62-byte frames.
//
// A frame is the 62 bytes between two markers FF FF: D-channel byte of each
// direction, then line 1..30 channel 1 and channel 2 bytes. A single 0xFF
// followed by another byte is data. Only a stretch of exactly 62 bytes
// between two markers is a frame; a longer or shorter one (bytes lost,
// inserted or garbled) is dropped as a whole and the next marker starts
// afresh, so only the damaged frames are lost. The bytes before the first
// marker of the stream are not a damaged frame, just the stream's start.
//
// Pure: the state is the caller's and carries over from chunk to chunk; no
// I/O, no allocation. The position saturates at 63, so a stream without
// markers can run for ever.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvservice::readers {

inline constexpr std::size_t kZsxFrameBytes = 62;

struct ZsxFramingState {
    int ffRun = 0;          // 0xFF bytes in a row not yet taken as a marker (0 or 1)
    int position = 0;       // bytes since the last marker, at most kZsxFrameBytes + 1
    bool seenMarker = false;
    std::array<std::uint8_t, kZsxFrameBytes> frame{};
};

enum class ZsxParse : std::uint8_t {
    Frame,       // state.frame holds a whole frame
    Dropped,     // a marker closed a stretch that was not 62 bytes long
    Incomplete,  // the data ran out; feed the next chunk
};

struct ZsxParseResult {
    ZsxParse status = ZsxParse::Incomplete;
    std::size_t consumed = 0;  // bytes of the input used, up to and including the closing marker
    int stretch = 0;           // Dropped: bytes between the markers (63 means "more than 62")
};

// Consumes `data` up to the next marker pair or to its end.
ZsxParseResult ParseZsxFrame(std::span<const std::uint8_t> data, ZsxFramingState& state);

}  // namespace qvservice::readers
