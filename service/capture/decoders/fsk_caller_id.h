// FSK caller ID (Bell 202 and V.23, 1200 bit/s) in a line's post-ring audio
// (unsigned 8-bit samples, 8000 per second), for the ZM reader and the ZM4
// line processor. Only a message of type 0x80 or 0x04 whose checksum is right
// gives a number (1..49 digits); three attempts with the bit clock shifted
// -1, 0, +1 samples, a cleanly framed one winning.
// Limits: one message per block; blocks are read up to 56000 samples. Pure:
// no I/O; the owner sets the line's number text and writes the number file.
// How the demodulator works and why a failed checksum gives nothing:
// docs/capture.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::capture {

inline constexpr int kFskMaxBlock = 56000;
inline constexpr double kFskBitLength = 8000.0 / 1200.0;
inline constexpr int kFskNoSync = -1;

// The state of one decode attempt; a fresh one for every attempt.
struct FskAttemptState {
    // Bit assembly.
    int bit_counter = 0;
    std::array<uint8_t, 10> bits{};
    int previous_byte = 0;

    // Digits by the message layout: "c" once a type byte was seen, then digits.
    int expected_length = 0;  // 0: no length yet
    int digit_index = 0;      // -8 skips the date and time of a single data message
    std::array<char, 64> text{};
    int text_size = 0;
    bool layout_done = false;

    // Every byte of the attempt, for the checksum search.
    static constexpr int kMaxBytes = kFskMaxBlock / 60;
    std::array<uint8_t, kMaxBytes> bytes{};
    std::array<bool, kMaxBytes> framed{};  // start bit 0, stop bit 1, no long gap before it
    bool gap_before = false;               // the byte being assembled came after a long gap
    int byte_count = 0;
    bool verified = false;     // a framed message with a right checksum was seen
    std::array<char, 50> verified_number{};
    int verified_number_size = 0;
    bool checksum_right = false;  // a message with a right checksum and a framing fault was seen
    std::array<char, 50> checksum_number{};
    int checksum_number_size = 0;

    std::string_view Text() const { return {text.data(), static_cast<size_t>(text_size)}; }
    std::string_view VerifiedNumber() const {
        return {verified_number.data(), static_cast<size_t>(verified_number_size)};
    }
    std::string_view ChecksumNumber() const {
        return {checksum_number.data(), static_cast<size_t>(checksum_number_size)};
    }
};

struct FskAttempt {
    FskAttemptState state;
    int sync_position = kFskNoSync;  // sample index j + shift the bit clock started after
};

struct FskCallerIdResult {
    std::string number;      // the digits; empty unless a message had a right checksum
    bool verified = false;   // a number was read (from a message with a right checksum)
    // Where the bit clock of the attempt that gave the number synchronised
    // (of the last synchronised attempt when none gave one); kFskNoSync when
    // no attempt synchronised. The ZM4 starts its recording 4800 samples later.
    int sync_position = kFskNoSync;
};

class FskCallerIdDecoder {
public:
    // The caller number of the block, by up to three attempts.
    static FskCallerIdResult Decode(std::span<const uint8_t> block);

    // Each sample less the mean of the 40 samples around it (20 before, the
    // sample and 19 after; fewer at the ends of the block).
    static std::vector<float> AboveRunningMean(std::span<const uint8_t> block);

    // One attempt with the bit clock shifted by `phase_shift` samples,
    // against the fixed level `level`.
    static FskAttempt DemodulateBits(std::span<const uint8_t> block, double level, int phase_shift);

    // Decides one bit slice and, at each tenth bit, takes in the byte. True
    // when the attempt is complete (a message with a right checksum, or every
    // place counted by the layout when no message can be checked any more).
    static bool DecodeBit(std::span<const uint8_t> slice, double level, FskAttemptState& state);

    // Takes in one decided bit (1 mark, 0 space) as DecodeBit does.
    static bool TakeBit(int bit, FskAttemptState& state);
};

}  // namespace qv::capture
