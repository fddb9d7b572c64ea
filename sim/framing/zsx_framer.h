// ZSX framing: the ZS frame (marker FF FF, then per line its channel-1 and
// channel-2 byte) with the E1 D-channel in the two bytes after the marker,
// one byte of each direction per frame (frame bytes 0 and 1 of the reader's
// 62-byte frame). The D-channel bytes come from one HdlcTimeslotEncoder per
// direction, which sends flag fill until a call set-up is queued.
//
// As with ZS, line bytes 0xFF are sent as 0xFE so the marker stays the only
// FF FF pair; HDLC bit stuffing keeps 0xFF out of the D-channel bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/framing/framer.h"
#include "sim/framing/zs_framer.h"

namespace qvsim {

// The frame for the given line bytes and D-channel bytes of both directions.
ZsFrame BuildZsxFrame(std::span<const ZsLinePair, kZsLines> lines, std::uint8_t dchannel1, std::uint8_t dchannel2);

}  // namespace qvsim
