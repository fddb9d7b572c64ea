#include "service/capture/decoders/fsk_caller_id.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv::capture {

namespace {

// Samples of the running mean the signal is measured against: 5 ms, a
// whole number of periods of both Bell 202 tones and nearly so of the V.23
// ones, so the mean holds no tone, yet a tenth of a 50 Hz period, so it
// follows hum.
constexpr size_t kLevelWindow = 40;
constexpr double kMarkMin = 2.2;
constexpr double kMarkMax = 4.0;
constexpr double kStartMax = 2.0;
constexpr int kPreambleMarks = 120;
constexpr double kBitTolerance = 0.5;
constexpr double kBitThreshold = 2.2;
constexpr double kNoTimingMean = 3.0;
constexpr int kMaxNumberLength = 49;
constexpr uint8_t kMultipleDataMessage = 0x80;
constexpr uint8_t kSingleDataMessage = 0x04;
constexpr uint8_t kDateTimeParameter = 0x01;
constexpr uint8_t kNumberParameter = 0x02;
constexpr int kDateTimeDigits = 8;
constexpr int kMaxByteGap = 20;  // mark bits between two bytes of one message, at most
constexpr double kHuntBeforeByteEnd = 2.0;
// The start bit's window begins this far after the crossing that shows it:
// earlier, it takes in the stop bit's last crossing and misreads weak or
// noisy bytes (found over Bell 202 and V.23 signals 1 % off nominal, at
// -24 dBm0 and at 15 dB SNR).
constexpr double kStartWindowDelay = 0.45;

std::span<const uint8_t> Capped(std::span<const uint8_t> block) {
    return block.first(std::min<size_t>(block.size(), kFskMaxBlock));
}

// A crossing of the level L between a and b, as the fraction of the way from a.
bool Crossing(double a, double b, double level, double& fraction) {
    if ((a <= level && level < b) || (a >= level && level > b)) {
        fraction = std::abs(a - level) / std::abs(a - b);
        return true;
    }
    return false;
}

bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// The number of a complete message bytes[0 .. size-1] (type, length, body,
// checksum) whose checksum is right, into `number`. False unless the message
// is well formed and carries a number field of 1..49 printable bytes with at
// least one digit.
bool ReadVerifiedMessage(const uint8_t* msg, int size, std::array<char, 50>& number, int& number_size) {
    unsigned sum = 0;
    for (int i = 0; i < size; ++i) sum += msg[i];
    if ((sum & 0xFF) != 0) return false;

    const int body_end = size - 1;
    int field = -1;
    int field_length = 0;
    // The date and time are eight digits. Checked, they show a fault that the
    // checksum's own byte would otherwise hide (both read with a wrong top bit).
    auto date_and_time = [&](int at, int length) {
        if (length != kDateTimeDigits || at + length > body_end) return false;
        for (int i = 0; i < length; ++i)
            if (!IsDigit(msg[at + i])) return false;
        return true;
    };
    if (msg[0] == kSingleDataMessage) {
        if (!date_and_time(2, kDateTimeDigits)) return false;
        field = 2 + kDateTimeDigits;
        field_length = body_end - field;
    } else {
        // Parameters (type, length, value) must fill the body exactly.
        int pos = 2;
        while (pos < body_end) {
            if (pos + 2 > body_end) return false;
            const int type = msg[pos];
            const int length = msg[pos + 1];
            if (pos + 2 + length > body_end) return false;
            if (type == kDateTimeParameter && !date_and_time(pos + 2, length)) return false;
            if (type == kNumberParameter && field < 0) {
                field = pos + 2;
                field_length = length;
            }
            pos += 2 + length;
        }
    }
    if (field < 0 || field_length < 1 || field_length > kMaxNumberLength) return false;

    // The field is printable 7-bit text. A byte with its top bit set is the
    // demodulator's commonest fault (the last data bit, read into the stop
    // bit when the bit rate is off), and two such faults cancel in a mod-256
    // sum: the number would pass its checksum without a digit.
    for (int i = 0; i < field_length; ++i)
        if (msg[field + i] < 0x20 || msg[field + i] > 0x7E) return false;
    int digits = 0;
    for (int i = 0; i < field_length; ++i)
        if (IsDigit(msg[field + i])) number[static_cast<size_t>(digits++)] = static_cast<char>(msg[field + i]);
    if (digits == 0) return false;
    number_size = digits;
    return true;
}

// True when bytes first..last all had their start bit 0 and stop bit 1.
bool AllFramed(const FskAttemptState& state, int first, int last) {
    for (int i = first; i <= last; ++i)
        if (!state.framed[static_cast<size_t>(i)]) return false;
    return true;
}

// Takes in the newest byte for the checksum search: every type byte may start
// a message; a message is checked when its last byte (the checksum) arrives.
// One whose bytes were all correctly framed completes the attempt; the first
// one with a framing fault is kept in case no framed one follows (noise that
// inverts a start or stop bit leaves the data bits, and so the sum, intact).
// Returns whether some message that may still verify is not complete yet.
bool SearchMessages(FskAttemptState& state) {
    const int k = state.byte_count - 1;
    bool pending = false;
    // Messages are at most 258 bytes, so only starts within that reach matter.
    for (int p = std::max(0, k - 258); p <= k && !state.verified; ++p) {
        const uint8_t type = state.bytes[p];
        if (type != kMultipleDataMessage && type != kSingleDataMessage) continue;
        if (p + 1 > k) {
            pending = true;  // its length byte is still to come
            continue;
        }
        const int end = p + 2 + state.bytes[p + 1];  // index of the checksum
        if (end > k)
            pending = true;
        else if (end == k && AllFramed(state, p, end))
            state.verified = ReadVerifiedMessage(&state.bytes[p], end - p + 1, state.verified_number,
                                                 state.verified_number_size);
        else if (end == k && !state.checksum_right)
            state.checksum_right = ReadVerifiedMessage(&state.bytes[p], end - p + 1, state.checksum_number,
                                                       state.checksum_number_size);
    }
    return pending;
}

// The digits by the message layout alone. True when every place is counted.
bool ParseLayoutByte(int b, FskAttemptState& s) {
    if (s.expected_length == 0) {
        if (b == kMultipleDataMessage || b == kSingleDataMessage) {
            s.text[0] = 'c';
            s.text_size = 1;
        } else if (s.text_size == 1 && (s.previous_byte == 2 || s.previous_byte == 4)) {
            s.expected_length = b;
            if (s.previous_byte == 4) s.digit_index = -kDateTimeDigits;
        }
        return false;
    }
    if (s.expected_length <= kMaxNumberLength) {
        if (s.digit_index < s.expected_length) {
            if (s.digit_index >= 0 && IsDigit(static_cast<uint8_t>(b)) &&
                s.text_size < static_cast<int>(s.text.size()))
                s.text[s.text_size++] = static_cast<char>(b);
            ++s.digit_index;
        }
        return s.digit_index >= s.expected_length;
    }
    return false;  // a length of 50 or more collects nothing
}

}  // namespace

std::vector<float> FskCallerIdDecoder::AboveRunningMean(std::span<const uint8_t> block) {
    const auto x = Capped(block);
    const size_t n = x.size();
    // Sums of the samples before each index, so every window's mean is one
    // difference.
    std::vector<double> before(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) before[i + 1] = before[i] + x[i];
    std::vector<float> y(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t lo = i >= kLevelWindow / 2 ? i - kLevelWindow / 2 : 0;
        const size_t hi = std::min(n, lo + kLevelWindow);
        const double mean = (before[hi] - before[lo]) / static_cast<double>(hi - lo);
        y[i] = static_cast<float>(x[i] - mean);
    }
    return y;
}

bool FskCallerIdDecoder::DecodeBit(std::span<const uint8_t> slice, double level, FskAttemptState& state) {
    double first = 0.0;
    double last = 0.0;
    int crossings = 0;
    for (size_t j = 0; j + 1 < slice.size(); ++j) {
        double fraction;
        if (!Crossing(slice[j], slice[j + 1], level, fraction)) continue;
        last = static_cast<double>(j) + fraction;
        if (crossings++ == 0) first = last;
    }
    const double mean = crossings >= 2 ? (last - first) / (crossings - 1) : kNoTimingMean;
    return TakeBit(mean > kBitThreshold ? 1 : 0, state);
}

bool FskCallerIdDecoder::TakeBit(int bit, FskAttemptState& state) {
    state.bits[state.bit_counter++] = static_cast<uint8_t>(bit);
    if (state.bit_counter < 10) return false;

    // Start bit bits[0] and stop bit bits[9] do not change the byte.
    int byte = 0;
    for (int i = 1; i <= 8; ++i) byte |= state.bits[i] << (i - 1);
    state.bit_counter = 0;
    const bool gap_before = state.gap_before;
    state.gap_before = false;

    if (!state.layout_done) state.layout_done = ParseLayoutByte(byte, state);
    state.previous_byte = byte;

    bool pending = false;
    if (state.byte_count < FskAttemptState::kMaxBytes) {
        state.framed[static_cast<size_t>(state.byte_count)] =
            state.bits[0] == 0 && state.bits[9] == 1 && !gap_before;
        state.bytes[state.byte_count++] = static_cast<uint8_t>(byte);
        pending = SearchMessages(state);
    }
    return state.verified || (state.layout_done && !pending);
}

namespace {

// The preamble and start-bit search, which is the same for every phase
// shift: the sample index j of the crossing where the first start bit began,
// or kFskNoSync.
int FindStartBit(std::span<const float> x) {
    const int n = static_cast<int>(x.size());
    bool preamble = false;
    int mark_run = 0;
    bool have_crossing = false;
    double last_position = 0.0;
    int last_index = 0;
    for (int i = 0; i + 1 < n; ++i) {
        double fraction;
        if (!Crossing(x[i], x[i + 1], 0.0, fraction)) continue;
        const double position = i + fraction;
        double half_period;
        if (have_crossing)
            half_period = position - last_position;
        else
            half_period = i == 0 ? position : position + 1.0;

        if (half_period >= kMarkMin && half_period <= kMarkMax) {
            if (++mark_run == kPreambleMarks) preamble = true;
        } else {
            // The start bit began at the previous crossing.
            if (preamble && half_period <= kStartMax) return last_index;
            mark_run = 0;
        }
        have_crossing = true;
        last_position = position;
        last_index = i;
    }
    return kFskNoSync;
}

// Every crossing of the level in the block, by position.
std::vector<double> CrossingPositions(std::span<const float> x) {
    std::vector<double> positions;
    for (size_t i = 0; i + 1 < x.size(); ++i) {
        double fraction;
        if (Crossing(x[i], x[i + 1], 0.0, fraction)) positions.push_back(static_cast<double>(i) + fraction);
    }
    return positions;
}

// The bit of the time window [from, to): mark when the mean half-period of
// the crossings inside exceeds the threshold (or fewer than two lie inside),
// the rule a bit slice is decided by.
int WindowBit(const std::vector<double>& crossings, double from, double to) {
    auto first = std::lower_bound(crossings.begin(), crossings.end(), from);
    auto end = std::lower_bound(first, crossings.end(), to);
    const auto count = end - first;
    const double mean = count >= 2 ? (*(end - 1) - *first) / static_cast<double>(count - 1) : kNoTimingMean;
    return mean > kBitThreshold ? 1 : 0;
}

// The start bit of the next byte, hunted among the crossings from `from` on:
// the position of the crossing before the first half-period that is not a
// mark's (2.2 samples or less), or -1 when the block ends first.
double FindNextStartBit(const std::vector<double>& crossings, double from) {
    auto it = std::lower_bound(crossings.begin(), crossings.end(), from);
    for (; it != crossings.end() && it + 1 != crossings.end(); ++it)
        if (*(it + 1) - *it <= kBitThreshold) return *it;
    return -1.0;
}

// The bits of the attempt, from the sample after `sync_position` on, in
// windows of 8000/1200 samples. Each byte is timed from its own start bit:
// after a stop bit the next start bit is hunted from shortly before the stop
// bit's end, and its window placed kStartWindowDelay after the crossing that
// shows it, moved by the attempt's shift. So a bit rate off nominal never
// adds up over more than one byte. A start bit further than kMaxByteGap bit
// lengths away is a framing fault of the byte it starts; none at all ends
// the attempt.
void DemodulateFrom(std::span<const float> x, FskAttempt& attempt, int phase_shift) {
    const std::vector<double> crossings = CrossingPositions(x);
    const double n = static_cast<double>(x.size());
    FskAttemptState& state = attempt.state;
    double byte_start = attempt.sync_position + 1;
    for (;;) {
        for (int bit = 0; bit < 10; ++bit) {
            const double from = byte_start + bit * kFskBitLength;
            if (from + kFskBitLength > n) return;
            if (FskCallerIdDecoder::TakeBit(WindowBit(crossings, from, from + kFskBitLength), state)) return;
        }
        const double hunt_from = byte_start + 10 * kFskBitLength - kHuntBeforeByteEnd;
        const double start = FindNextStartBit(crossings, hunt_from);
        if (start < 0) return;
        state.gap_before = start - hunt_from > kMaxByteGap * kFskBitLength;
        byte_start = start + kStartWindowDelay + phase_shift;
    }
}

}  // namespace

FskAttempt FskCallerIdDecoder::DemodulateBits(std::span<const uint8_t> block, double level, int phase_shift) {
    const auto x = Capped(block);
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = static_cast<float>(x[i] - level);
    FskAttempt attempt;
    const int start = FindStartBit(y);
    if (start == kFskNoSync) return attempt;
    // The first slice starts with the sample after the start bit's crossing,
    // moved by the shift.
    attempt.sync_position = start + phase_shift;
    DemodulateFrom(y, attempt, phase_shift);
    return attempt;
}

FskCallerIdResult FskCallerIdDecoder::Decode(std::span<const uint8_t> block) {
    const std::vector<float> y = AboveRunningMean(block);
    FskCallerIdResult result;
    int last_sync = kFskNoSync;
    bool have_checksum_right = false;

    const int start = FindStartBit(y);
    for (const int shift : {-1, 0, 1}) {
        // Every attempt finds the same start bit; only the bit clock moves.
        FskAttempt attempt;
        if (start != kFskNoSync) {
            attempt.sync_position = start + shift;
            DemodulateFrom(y, attempt, shift);
        }
        const FskAttemptState& s = attempt.state;
        if (attempt.sync_position != kFskNoSync) last_sync = attempt.sync_position;
        if (s.verified) {
            result.number = std::string(s.VerifiedNumber());
            result.verified = true;
            result.sync_position = attempt.sync_position;
            return result;
        }
        // A right checksum over bytes with a framing fault comes second: the
        // first such attempt gives the number unless a later one is framed
        // throughout.
        if (s.checksum_right && !have_checksum_right) {
            have_checksum_right = true;
            result.number = std::string(s.ChecksumNumber());
            result.verified = true;
            result.sync_position = attempt.sync_position;
        }
    }
    // The digits of a message whose checksum failed, however well they fit
    // the layout, are no number: a wrong caller number is worse than none.
    if (!have_checksum_right) result.sync_position = last_sync;
    return result;
}

}  // namespace qv::capture
