// The ZSX recorder's D-channel decoder: finds the called party number
// (information element 0x70), the calling party number (0x6C) and the B
// channel (channel identification, 0x18) of ISDN call set-ups in the
// D-channel bytes the recorder delivers with every E1 frame, one byte per
// direction.
//
// How, per direction: a byte repeated in 22 frames in a row (the flag fill
// of an idle D-channel) resets the direction and arms it; the first changing
// byte after that fixes the bit offset of the octets from the flag's end
// (FindFlagOffset); from then on every frame yields one octet, cut from the
// previous and the current byte (ExtractOctet: bits taken across the two
// bytes and reversed, as HDLC sends the low bit first). The octets are
// scanned for the three identifiers wherever they occur: frame boundaries,
// message types, bit stuffing and checksums are not looked at. Digits
// 0x30..0x39 after 0x70 / 0x6C make the numbers; the fourth octet after 0x18
// gives the channel (bit 7 cleared; 47 is read as 30; above 31 as 0). Once
// both numbers and a channel are known each ended number or read channel
// gives a report.
//
// Limits: numbers are kept up to 50 digits (the DChannelFile's width); later
// digits are not kept. The very first frame after construction is skipped.
// Pure: no I/O, no allocation; reports are returned in a fixed array.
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

struct DChannelDirection {
    std::uint8_t previous = 0;
    std::uint8_t runCount = 0;
    bool resyncArmed = false;
    int bitOffset = -1;  // -1: not aligned
    DigitBuffer called;
    DigitBuffer calling;
    std::uint8_t channel = 0;
    bool collectingCalled = false;
    bool collectingCalling = false;
    bool channelCountdown = false;
    std::uint8_t octetCount = 0;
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

// At most three reports per direction and frame (two numbers and a channel).
inline constexpr std::size_t kMaxHitsPerFrame = 6;
using DChannelHits = std::array<DChannelHit, kMaxHitsPerFrame>;

// Frame bytes 0 (first direction) and 1 (second direction) of one frame;
// returns how many reports were placed in `hits`.
std::size_t DecodeDChannel(DChannelState& state, std::uint8_t a, std::uint8_t b, DChannelHits& hits);

}  // namespace qvservice::dchannel
