// DTMF digits in a line's audio (unsigned 8-bit samples, 8000 per second),
// for the two analogue recorder kinds (ZM reader and ZM4 line processor).
//
// How: a tone burst is found by amplitude alone (samples above 205); a burst
// whose loud samples span at least 400 samples (50 ms) and that is followed by
// more than 120 samples without a loud one is decided on 240 samples (30 ms)
// by nine single-precision Goertzel filters: the eight DTMF tones and 1800 Hz,
// which only counts as a strong filter. A digit needs exactly two strong
// filters (power above a tenth of the strongest), one row and one column tone,
// and those two tones must carry at least half of the block's energy: without
// that test, speech and music whose partials happen to fall on a row and a
// column filter read as digits.
//
// Two uses:
// - DecodeChunk: the digits dialled on an outgoing call, chunk by chunk,
//   with the burst state carried from chunk to chunk in a caller-owned state.
// - FindToneBursts: a caller number sent as DTMF, in one whole buffer.
//
// Limits: there is no absolute level or twist check beyond the 10 % rule, and
// quiet tones (peaks of 205 or less) are never seen. Pure code: no I/O, no
// allocation in the per-sample loop; the owner writes the number files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::capture {

// The digit table of the owner: the ZM reader leaves the 1633 Hz column
// blank, the ZM4 processor reads 697+1633 Hz as "a" and 770+1633 Hz as "b".
enum class DtmfTable { Zm, Zm4 };

inline constexpr int kDtmfBlockLength = 240;       // samples per decision (30 ms)
inline constexpr int kDtmfFilterCount = 9;
inline constexpr int kDtmfChunkLength = 2000;      // the owners' chunk on an outgoing call
inline constexpr int kDtmfBurstCapacity = 4000;    // burst buffer of the chunk decoder
inline constexpr int kDtmfGiveUpSamples = 120000;  // 15 s without a new digit
inline constexpr char kNoDigit = '\0';

using DtmfPowers = std::array<float, kDtmfFilterCount>;

// Chunk decoder state of one line, kept by the owner with the line's call.
struct DtmfChunkState {
    int32_t sample_position = 0;      // samples of the call seen so far
    int32_t last_digit_position = 0;  // where the last digit's burst ended
    int32_t burst_start = -1;         // -1: no burst open
    int32_t last_loud = -400;
    bool collecting = false;
    int32_t burst_length = 0;
    std::array<uint8_t, kDtmfBurstCapacity> burst{};

    // Start of a new call. The give-up position is reset too, so that every
    // call gets its own 15 s of dialling (a position kept from an earlier
    // call would let a later call decode in-call tones as dialled digits).
    void Reset();
};

struct DtmfChunkResult {
    bool gave_up = false;  // 15 s passed without a digit: stop calling for this call
    int new_digits = 0;    // digits appended to the number text by this chunk
};

class DtmfDecoder {
public:
    explicit DtmfDecoder(DtmfTable table) : table_(table) {}

    // Runs one chunk of an outgoing call's audio through the chunk decoder.
    // Each digit found is appended to `number_text`; the owner writes one
    // 'o' number file per new digit with the text up to and including it.
    DtmfChunkResult DecodeChunk(std::span<const uint8_t> chunk, DtmfChunkState& state,
                                std::string& number_text) const;

    // All digits of the tone bursts in a whole buffer (empty when none). A
    // burst still open at the end of the buffer is not decoded.
    std::string FindToneBursts(std::span<const uint8_t> buffer) const;

    // The digit of the 240 samples from `start`, or kNoDigit (also when
    // fewer than 240 samples are left, or the tones carry too little of the
    // block's energy).
    char DetectBlock(std::span<const uint8_t> buffer, size_t start) const;

    // The digit of nine filter powers, or kNoDigit (the relative rule alone).
    char PickDigit(const DtmfPowers& powers) const;

    // The share of the block's energy (about its mean) that `tone_power`, a
    // sum of filter powers, stands for: about 1 for a clean key.
    static float ToneEnergyShare(std::span<const uint8_t, kDtmfBlockLength> samples, float tone_power);

    // The powers of the nine filters over 240 samples.
    static DtmfPowers FilterEnergies(std::span<const uint8_t, kDtmfBlockLength> samples);

    // The nine Goertzel coefficients (697 ... 1633 Hz, then 1800 Hz).
    static const std::array<float, kDtmfFilterCount>& ComputeCoefficients();

private:
    char PickDigit(const DtmfPowers& powers, int& row, int& column) const;

    DtmfTable table_;
};

}  // namespace qv::capture
