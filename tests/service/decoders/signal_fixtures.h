// Test signals for the line decoders, made by spandsp's generators (DTMF,
// single and dual tones, Bell 202 and V.23 caller-ID FSK) and converted to the
// samples a ZM recorder delivers: unsigned 8-bit PCM at 8000 Hz, 128 at rest.
// The frame marker 0xFE never occurs as a sample, so the top is 0xFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testsig {

using Samples = std::vector<uint8_t>;
using Linear = std::vector<int16_t>;

// 16-bit linear to recorder samples (rounded, clipped to 0..0xFD).
Samples ToRecorder(std::span<const int16_t> linear);
Linear Silence(int samples);
void Append(Linear& to, const Linear& more);

// Digits through dtmf_tx: level of the low tone in dBm0, twist in dB (high
// tone louder), tone and pause lengths in ms. Keys "A".."D" are the 1633 Hz column.
struct DtmfSignal {
    std::string digits;
    int level_dbm0 = -3;
    int twist_db = 0;
    int on_ms = 70;
    int off_ms = 70;
};
Linear Dtmf(const DtmfSignal& signal);

// Up to four tones at once, each (frequency Hz, level dBm0), for `ms`.
struct Tone {
    int hz;
    int level_dbm0;
};
Linear Tones(std::span<const Tone> tones, int ms);

// Caller-ID messages (type, length, body; no checksum) built with
// adsi_add_field, with date and time "10011750". Empty name: no name parameter.
enum class CallerIdKind { Bell202, V23 };
std::vector<uint8_t> MdmfMessage(CallerIdKind kind, std::string_view number, std::string_view name = {});
std::vector<uint8_t> SdmfMessage(std::string_view number);

// The FSK burst of one message (channel seizure, mark, message) with 500 ms
// of line rest before it (the decoder's level estimate needs 375 ms) and
// 200 ms after it, scaled by `gain`.
Linear CallerId(CallerIdKind kind, std::span<const uint8_t> message, double gain = 1.0);

// Raw bytes through spandsp's FSK modem (fsk_tx), framed as caller-ID data:
// `mark_bits` of mark, then each byte as a start bit, eight data bits (least
// significant first) and `stop_bits` stop bits, then 20 bits of mark; with
// the same rest before and after as CallerId. The bytes are sent as given, so
// a message with a wrong checksum can be made.
Linear FskBytes(CallerIdKind kind, std::span<const uint8_t> bytes, int mark_bits = 180, int stop_bits = 1);

// FskBytes with the line's imperfections: the bit rate off nominal by
// `rate_percent`, the modem's power in dBm0, white noise (spandsp's awgn,
// seeded by `noise_seed`) at `snr_db` below the signal over the whole block,
// rest included, 50 Hz mains hum `hum_db` below the signal, and bits of the
// framed stream inverted (indices into the bits after the mark: byte k's
// start bit is 10 k, its data bits 10 k + 1..8, its stop bit 10 k + 9).
struct FskLine {
    double rate_percent = 0.0;
    float power_dbm0 = -13.0f;
    float snr_db = 0.0f;  // 0: no noise
    std::vector<int> flipped_bits;
    float hum_db = 0.0f;  // 0: no hum
    int noise_seed = 1234567;
};
Linear FskBytesOnLine(CallerIdKind kind, std::span<const uint8_t> bytes, const FskLine& line);

// The message bytes with their checksum appended (the two's complement of
// the mod-256 sum), or with a checksum off by `error`.
std::vector<uint8_t> WithChecksum(std::vector<uint8_t> message, int error = 0);

}  // namespace qv::testsig
