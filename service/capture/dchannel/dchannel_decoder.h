// The ZSX recorder's D-channel decoder: finds the called party number
// (information element 0x70), the calling party number (0x6C) and the B
// channel (0x18) of ISDN call set-ups in the D-channel bytes the recorder
// delivers with every E1 frame, one byte per direction, following HDLC
// framing and the call control message layout. Once both numbers and a
// channel are known, each ended number or read channel gives a report.
// Limits: frame checksums are not checked; numbers up to 50 digits; the very
// first frame after construction is skipped. Pure: no I/O, no allocation;
// reports are returned in a fixed array.
// How the bits are followed: docs/capture.md.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qvservice::dchannel {

inline constexpr std::size_t kNumberCapacity = 50;
inline constexpr int kIdleRunLimit = 20;  // run count at which the next equal byte resets

// Bit offset of the octet boundary after a flag (six 1 bits closed by a 0)
// found in p then q, else in p twice; -1 when there is none. The last match wins.
int FindFlagOffset(std::uint8_t p, std::uint8_t q);
// The octet at bit offset `offset` (0..7) of the pair p, q.
std::uint8_t ExtractOctet(std::uint8_t p, std::uint8_t q, int offset);
// The channel number of a channel identification octet (0 = none).
std::uint8_t ChannelOfOctet(std::uint8_t octet);
// ChannelOfOctet of the octet at bit offset `offset` of the pair p, q.
std::uint8_t ExtractChannel(std::uint8_t p, std::uint8_t q, int offset);

struct DigitBuffer {
    std::array<char, kNumberCapacity> digits{};
    std::uint8_t length = 0;

    bool Empty() const { return length == 0; }
    void Append(char digit) {
        if (length < kNumberCapacity) digits[length++] = digit;
    }
    void Clear() { length = 0; }
    std::string Text() const { return std::string(digits.data(), length); }
};

// Where a direction is in the message of the current frame.
enum class FrameStep : std::uint8_t {
    None,           // no frame, or one that is not a call control message
    First,          // the frame's first octet
    Address2,       // LAPD address, second octet
    Control1,       // LAPD I-frame control, first and second octet
    Control2,
    Discriminator,  // the protocol discriminator (0x08)
    CallRefLength,
    CallRef,
    MessageType,
    ElementId,
    ElementLength,
    ElementContent,
};

struct DChannelDirection {
    std::uint8_t previous = 0;
    std::uint8_t runCount = 0;
    bool resyncArmed = false;
    bool listening = false;  // the bit stream is followed (after an idle run with a flag)
    // HDLC: 1 bits in a row, bits of the octet being received, the octet.
    std::uint8_t ones = 0;
    std::uint8_t bitCount = 0;
    std::uint8_t octet = 0;
    // The message walk of the current frame.
    FrameStep step = FrameStep::None;
    std::uint8_t left = 0;          // call reference octets, or element content octets, still to come
    std::uint8_t element = 0;       // the element whose content is being read
    std::uint8_t contentIndex = 0;  // its content octets read so far
    DigitBuffer called;
    DigitBuffer calling;
    std::uint8_t channel = 0;
    bool collectingCalled = false;
    bool collectingCalling = false;
};

struct DChannelState {
    bool skipFirst = true;
    std::array<DChannelDirection, 2> directions{};
};

// One report: the channel and both numbers of a direction, as known when a
// number ended or the channel was read.
struct DChannelHit {
    std::uint8_t channel = 0;
    DigitBuffer called;
    DigitBuffer calling;
};

// At most two octets per direction and frame (the first frame of a direction
// that starts decoding gives the idle byte's bits too), each at most one report.
inline constexpr std::size_t kMaxHitsPerFrame = 6;
using DChannelHits = std::array<DChannelHit, kMaxHitsPerFrame>;

// Frame bytes 0 (first direction) and 1 (second direction) of one frame;
// returns how many reports were placed in `hits`.
std::size_t DecodeDChannel(DChannelState& state, std::uint8_t a, std::uint8_t b, DChannelHits& hits);

}  // namespace qvservice::dchannel
