#include "service/capture/decoders/dtmf_decoder.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace qv::capture {

namespace {

constexpr int kLoudSample = 205;      // a sample above this belongs to a burst
constexpr int kBurstGap = 120;        // more quiet samples than this close a burst
constexpr int kMinBurstSpan = 400;    // first to last loud sample, 50 ms
constexpr std::array<int, kDtmfFilterCount> kFrequencies = {697, 770, 852, 941, 1209,
                                                             1336, 1477, 1633, 1800};
// The row and column tones of a key carry nearly all of a block's energy
// (0.98 and more for generated keys); the chance pairs that speech and music
// put on two filters carry less than half of it, the rest lying between the
// filters.
constexpr float kMinToneEnergyShare = 0.5f;
constexpr int kRowCount = 4;
constexpr int kColumnCount = 4;

// Rows 697..941 Hz, columns 1209..1633 Hz; kNoDigit is a blank place.
constexpr char kZmDigits[kRowCount][kColumnCount] = {
    {'1', '2', '3', kNoDigit},
    {'4', '5', '6', kNoDigit},
    {'7', '8', '9', kNoDigit},
    {'*', '0', '#', kNoDigit},
};
constexpr char kZm4Digits[kRowCount][kColumnCount] = {
    {'1', '2', '3', 'a'},
    {'4', '5', '6', 'b'},
    {'7', '8', '9', kNoDigit},
    {'*', '0', '#', kNoDigit},
};

std::array<float, kDtmfFilterCount> MakeCoefficients() {
    // The bin k is not rounded to an integer, and 2*pi is the constant
    // 6.283184, as the recorders' decoder has always computed it.
    std::array<float, kDtmfFilterCount> c{};
    for (int i = 0; i < kDtmfFilterCount; ++i) {
        const float k = static_cast<float>(kFrequencies[i] * kDtmfBlockLength * 0.000125);
        c[i] = static_cast<float>(2.0 * std::cos(6.283184 * static_cast<double>(k) / kDtmfBlockLength));
    }
    return c;
}

}  // namespace

void DtmfChunkState::Reset() {
    sample_position = 0;
    last_digit_position = 0;
    burst_start = -1;
    last_loud = -400;
    collecting = false;
    burst_length = 0;
}

const std::array<float, kDtmfFilterCount>& DtmfDecoder::ComputeCoefficients() {
    static const std::array<float, kDtmfFilterCount> coefficients = MakeCoefficients();
    return coefficients;
}

DtmfPowers DtmfDecoder::FilterEnergies(std::span<const uint8_t, kDtmfBlockLength> samples) {
    const auto& coef = ComputeCoefficients();
    std::array<float, kDtmfBlockLength> x;
    for (int n = 0; n < kDtmfBlockLength; ++n)
        x[n] = static_cast<float>(static_cast<int>(samples[n]) - 128) * 0.0078125f;

    DtmfPowers powers{};
    for (int f = 0; f < kDtmfFilterCount; ++f) {
        const float c = coef[f];
        float q1 = 0.0f;
        float q2 = 0.0f;
        for (int n = 0; n < kDtmfBlockLength; ++n) {
            const float q0 = c * q1 + x[n] - q2;
            q2 = q1;
            q1 = q0;
        }
        powers[f] = q1 * q1 + q2 * q2 - c * q1 * q2;
    }
    return powers;
}

char DtmfDecoder::PickDigit(const DtmfPowers& powers) const {
    int row;
    int column;
    return PickDigit(powers, row, column);
}

char DtmfDecoder::PickDigit(const DtmfPowers& powers, int& row, int& column) const {
    float max = 0.0f;
    for (float p : powers)
        if (p > max) max = p;
    const float threshold = 0.1f * max;

    int strong = 0;
    row = -1;
    column = -1;
    for (int f = 0; f < kDtmfFilterCount; ++f) {
        if (!(powers[f] > threshold)) continue;
        ++strong;
        if (f < kRowCount)
            row = f;
        else if (f < kRowCount + kColumnCount)
            column = f - kRowCount;
    }
    // Exactly two strong filters, one of each group; 1800 Hz among them, or
    // two of one group, leaves row or column unset.
    if (strong != 2 || row < 0 || column < 0) return kNoDigit;
    return table_ == DtmfTable::Zm4 ? kZm4Digits[row][column] : kZmDigits[row][column];
}

char DtmfDecoder::DetectBlock(std::span<const uint8_t> buffer, size_t start) const {
    if (start > buffer.size() || buffer.size() - start < kDtmfBlockLength) return kNoDigit;
    const auto block = buffer.subspan(start).first<kDtmfBlockLength>();
    const DtmfPowers powers = FilterEnergies(block);
    int row;
    int column;
    const char digit = PickDigit(powers, row, column);
    if (digit == kNoDigit) return kNoDigit;
    return ToneEnergyShare(block, powers[row] + powers[kRowCount + column]) >= kMinToneEnergyShare ? digit
                                                                                                     : kNoDigit;
}

float DtmfDecoder::ToneEnergyShare(std::span<const uint8_t, kDtmfBlockLength> samples, float tone_power) {
    // A tone of amplitude A gives the power (A N / 2)^2 and the energy
    // N A^2 / 2, so 2 P / N is the energy a power stands for. The block's
    // energy is taken about its mean, so that a line's rest level away from
    // 128 does not count.
    int sum = 0;
    for (const uint8_t s : samples) sum += s;
    const float mean = static_cast<float>(sum) / kDtmfBlockLength;
    float energy = 0.0f;
    for (const uint8_t s : samples) {
        const float x = (static_cast<float>(s) - mean) * 0.0078125f;
        energy += x * x;
    }
    if (!(energy > 0.0f)) return 0.0f;
    return 2.0f * tone_power / (kDtmfBlockLength * energy);
}

DtmfChunkResult DtmfDecoder::DecodeChunk(std::span<const uint8_t> chunk, DtmfChunkState& state,
                                         std::string& number_text) const {
    DtmfChunkResult result;
    for (const uint8_t s : chunk) {
        // Widened so that a call kept running past the give-up point cannot
        // overflow the difference.
        if (static_cast<int64_t>(state.sample_position) - state.last_digit_position > kDtmfGiveUpSamples) {
            result.gave_up = true;
            return result;
        }
        if (state.collecting && state.burst_length < kDtmfBurstCapacity)
            state.burst[state.burst_length++] = s;

        if (s > kLoudSample) {
            if (state.burst_start == -1) {
                // The burst buffer starts with the sample after this one.
                state.burst_start = state.sample_position;
                state.collecting = true;
                state.burst_length = 0;
            }
            state.last_loud = state.sample_position;
        } else if (state.burst_start != -1 &&
                   static_cast<int64_t>(state.sample_position) - state.last_loud > kBurstGap) {
            if (state.last_loud - state.burst_start >= kMinBurstSpan) {
                state.collecting = false;
                const char digit = DetectBlock({state.burst.data(), static_cast<size_t>(state.burst_length)}, 0);
                if (digit != kNoDigit) {
                    number_text.push_back(digit);
                    ++result.new_digits;
                    state.last_digit_position = state.last_loud;
                }
            }
            // After a shorter burst the buffer goes on filling until the next
            // burst starts it again.
            state.burst_start = -1;
        }
        if (state.sample_position < std::numeric_limits<int32_t>::max()) ++state.sample_position;
    }
    return result;
}

std::string DtmfDecoder::FindToneBursts(std::span<const uint8_t> buffer) const {
    std::string text;
    std::ptrdiff_t burst_start = -1;
    std::ptrdiff_t last_loud = -400;
    const auto n = static_cast<std::ptrdiff_t>(buffer.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (buffer[i] > kLoudSample) {
            if (burst_start == -1) burst_start = i;
            last_loud = i;
        } else if (burst_start != -1 && i - last_loud > kBurstGap) {
            if (last_loud - burst_start >= kMinBurstSpan) {
                const char digit = DetectBlock(buffer, static_cast<size_t>(burst_start));
                if (digit != kNoDigit) text.push_back(digit);
            }
            burst_start = -1;
        }
    }
    return text;
}

}  // namespace qv::capture
