// ZS block synchronisation: where the lines sit in one 64-byte read of a ZS
// recorder, and how steady the framing is.
//
// A ZS recorder sends one 64-byte frame per E1 frame: marker FF FF, two
// further bytes, then line 1..30 channel 1 and channel 2 bytes. The reader
// reads 64 bytes at a time; a read need not start at the marker, so the lines
// are taken cyclically from the block starting R bytes into it, where R is
// the position after the marker pair and the two further bytes:
//   line L (0..29), channel c (0, 1) = block[(R + 2L + c) mod 64].
// The last FF FF pair of the block wins; a pair at 62/63 gives R = 2, no pair
// gives R = 3.
//
// A block is "good" for the sync-quality measure when every 0xFF sits where
// the last 0xFF seen before sat (first against first, the others against the
// last), so moved markers and stray 0xFF bytes count against the quality
// although the block is processed all the same; a block counts as a good
// frame when it is good and holds exactly two 0xFF bytes. A block whose bytes
// 0..62 are all zero carries no signal.
//
// Pure: no I/O, no allocation; the caller keeps ZsSyncState from block to block.
#pragma once

#include <cstdint>
#include <span>

namespace qvservice::readers {

inline constexpr std::size_t kZsBlockBytes = 64;
inline constexpr int kE1Lines = 30;

// Positions of the first and the last 0xFF seen in earlier blocks; -1 until
// one was seen (nothing to compare with, so nothing moved).
struct ZsSyncState {
    int firstFf = -1;
    int lastFf = -1;
};

struct ZsBlockInfo {
    int lineOffset = 3;   // R
    bool good = true;     // no 0xFF moved
    int ffCount = 0;      // 0xFF bytes in the block
    bool silent = false;  // bytes 0..62 all zero

    bool GoodFrame() const { return good && ffCount == 2; }
};

ZsBlockInfo AnalyseZsBlock(std::span<const std::uint8_t, kZsBlockBytes> block, ZsSyncState& sync);

// Byte of line `line` (0..29), channel `channel` (0 or 1) for offset R.
inline std::uint8_t ZsLineByte(std::span<const std::uint8_t, kZsBlockBytes> block, int lineOffset, int line,
                               int channel) {
    return block[static_cast<std::size_t>(lineOffset + 2 * line + channel) & (kZsBlockBytes - 1)];
}

}  // namespace qvservice::readers
