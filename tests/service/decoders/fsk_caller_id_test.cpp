// FskCallerIdDecoder against caller ID made by spandsp's ADSI transmitter and
// FSK modem (Bell 202 and V.23), at the recorder's sample format, plus the
// demodulator's timing and parsing rules on exact samples.
#include "service/capture/decoders/fsk_caller_id.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/service/decoders/signal_fixtures.h"

namespace qv::capture {
namespace {

using testsig::CallerIdKind;
using testsig::Samples;

const char* KindName(CallerIdKind k) { return k == CallerIdKind::Bell202 ? "Bell 202" : "V.23"; }

const std::string kName30 = "ALEXANDRA KONSTANTINOPOULOU JR";

struct GeneratedCase {
    CallerIdKind kind;
    bool single_data;  // type 0x04, else 0x80
    std::string number;
    std::string name;
};

// Three messages with their checksums and the numbers they carry: a long
// one (a 30-character name before the number), a single data one, and a
// number of a length the layout rule never believed.
std::vector<std::pair<std::string, std::vector<uint8_t>>> CheckedMessages(CallerIdKind kind) {
    return {
        {"4955551234", testsig::WithChecksum(testsig::MdmfMessage(kind, "4955551234", kName30))},
        {"5551234", testsig::WithChecksum(testsig::SdmfMessage("5551234"))},
        {"12345678", testsig::WithChecksum(testsig::MdmfMessage(kind, "12345678"))},
    };
}

class FskGenerated : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(FskGenerated, DecodesTheNumber) {
    const GeneratedCase c = GetParam();
    const auto message = c.single_data ? testsig::SdmfMessage(c.number)
                                       : testsig::MdmfMessage(c.kind, c.number, c.name);
    const Samples block = testsig::ToRecorder(testsig::CallerId(c.kind, message));
    ASSERT_LE(block.size(), static_cast<size_t>(kFskMaxBlock));

    const FskCallerIdResult r = FskCallerIdDecoder::Decode(block);
    EXPECT_EQ(r.number, c.number) << KindName(c.kind);
    EXPECT_TRUE(r.verified);
    // The bit clock starts in the burst, after the 500 ms of rest.
    EXPECT_GT(r.sync_position, 4000);
    EXPECT_LT(r.sync_position, static_cast<int>(block.size()));
}

std::vector<GeneratedCase> GeneratedCases() {
    std::vector<GeneratedCase> cases;
    for (CallerIdKind kind : {CallerIdKind::Bell202, CallerIdKind::V23}) {
        for (const char* number : {"5551", "5551234", "4955551234", "498955512345678"}) {
            cases.push_back({kind, false, number, ""});
            cases.push_back({kind, true, number, ""});
        }
        cases.push_back({kind, false, "4955551234", kName30});
        cases.push_back({kind, false, "5551234", kName30});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SpandspSignals, FskGenerated, ::testing::ValuesIn(GeneratedCases()));

// Without a right checksum no digits count, whatever the number of places
// the layout promised and however well the bytes were framed.
TEST(FskCallerIdTest, WrongChecksumGivesNoNumber) {
    for (CallerIdKind kind : {CallerIdKind::Bell202, CallerIdKind::V23}) {
        for (const char* number : {"1", "123", "1234", "123456", "1234567", "12345678", "4955551234",
                                   "498955512345678"}) {
            for (const int error : {1, -1, 0x80}) {
                const auto message = testsig::WithChecksum(testsig::MdmfMessage(kind, number), error);
                const auto r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytes(kind, message)));
                EXPECT_EQ(r.number, "") << KindName(kind) << " " << number << " error " << error;
                EXPECT_FALSE(r.verified);
                // The burst was still found: the ZM4 times its recording from it.
                EXPECT_NE(r.sync_position, kFskNoSync);
            }
        }
    }
}

TEST(FskCallerIdTest, RightChecksumFromTheModemIsVerified) {
    // The same framing as above with the checksum right: any length 1..49.
    for (const char* number : {"1", "1234", "12345678"}) {
        const auto message = testsig::WithChecksum(testsig::MdmfMessage(CallerIdKind::Bell202, number));
        const auto r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytes(CallerIdKind::Bell202, message)));
        EXPECT_EQ(r.number, number);
        EXPECT_TRUE(r.verified);
    }
}

TEST(FskCallerIdTest, SingleDataMessageWithWrongChecksumGivesNoNumber) {
    // A checksum byte that is a digit, with framed bytes after it: the layout
    // would read it as an eleventh place; nothing is given.
    auto message = testsig::SdmfMessage("4955551234");
    message.push_back('7');
    auto framed_after = message;
    framed_after.insert(framed_after.end(), 7, 0x55);
    const auto r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytes(CallerIdKind::Bell202, framed_after)));
    EXPECT_EQ(r.number, "");
    EXPECT_FALSE(r.verified);
    const auto cut = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytes(CallerIdKind::Bell202, message)));
    EXPECT_EQ(cut.number, "");
}

// The lines caller ID really arrives on: bit rates 1 % off nominal (the
// tolerance of Bell 202 and V.23), a weak signal, noise. Long messages (a
// 30-character name before the number) show a clock that drifts.
TEST(FskCallerIdTest, OffNominalWeakAndNoisySignalsGiveTheVerifiedNumber) {
    struct Case {
        const char* what;
        testsig::FskLine line;
    };
    const Case lines[] = {
        {"bit rate -1 %", {-1.0, -13.0f, 0.0f, {}}},
        {"bit rate +1 %", {+1.0, -13.0f, 0.0f, {}}},
        {"-24 dBm0", {0.0, -24.0f, 0.0f, {}}},
        {"15 dB SNR", {0.0, -13.0f, 15.0f, {}}},
        {"bit rate +1 %, 15 dB SNR", {+1.0, -13.0f, 15.0f, {}}},
    };
    for (CallerIdKind kind : {CallerIdKind::Bell202, CallerIdKind::V23}) {
        const auto messages = CheckedMessages(kind);
        for (const Case& c : lines) {
            for (const auto& [number, message] : messages) {
                const auto r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytesOnLine(kind, message, c.line)));
                EXPECT_EQ(r.number, number) << KindName(kind) << ", " << c.what;
                EXPECT_TRUE(r.verified) << KindName(kind) << ", " << c.what << ", " << number;
            }
        }
    }
}

// Two inverted bits: the stop bit of one byte and the start bit of the next.
// The data bits, and so the sum, are intact, but the byte after them may be
// read out of step: the number is the one sent or none, and where the bytes
// are read in step the checksum wins over the framing fault.
TEST(FskCallerIdTest, FlippedFramingBitsGiveTheCheckedNumberOrNone) {
    int right = 0;
    for (CallerIdKind kind : {CallerIdKind::Bell202, CallerIdKind::V23}) {
        const auto message = testsig::WithChecksum(testsig::MdmfMessage(kind, "4955551234"));
        const int digit = static_cast<int>(message.size()) - 5;  // the sixth digit of the ten
        for (const std::vector<int>& flipped :
             {std::vector<int>{10 * digit + 9, 10 * (digit + 1)}, std::vector<int>{10 * 2 + 9, 10 * 3}}) {
            testsig::FskLine line;
            line.flipped_bits = flipped;
            const auto r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytesOnLine(kind, message, line)));
            EXPECT_TRUE(r.number.empty() || r.number == "4955551234")
                << KindName(kind) << " bits " << flipped[0] << ", " << flipped[1] << ": " << r.number;
            EXPECT_EQ(r.verified, !r.number.empty());
            right += r.number == "4955551234";
        }
    }
    EXPECT_GE(right, 2);
}

// One flipped data bit breaks the sum: no number, not even the nine digits
// that are right.
TEST(FskCallerIdTest, FlippedDataBitGivesNoNumber) {
    for (CallerIdKind kind : {CallerIdKind::Bell202, CallerIdKind::V23}) {
        const auto message = testsig::WithChecksum(testsig::MdmfMessage(kind, "4955551234"));
        const int digit = static_cast<int>(message.size()) - 5;
        for (const int bit : {1, 3, 8}) {
            testsig::FskLine line;
            line.flipped_bits = {10 * digit + bit};
            const auto r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytesOnLine(kind, message, line)));
            EXPECT_FALSE(r.verified) << KindName(kind) << " bit " << bit;
            EXPECT_EQ(r.number, "") << KindName(kind) << " bit " << bit;
        }
    }
}

// The variations outside signals showed the faults on: bit rate 2 % off, a
// weak signal, noise from 20 down to 10 dB SNR, 50 Hz hum 10 to 15 dB below
// the signal, and these together; each with several noise seeds. A number,
// when one is given, is the one sent; the cleaner lines give it every time
// (a bit rate 2 % fast is read into the stop bit at times, and then gives
// nothing).
TEST(FskCallerIdTest, LineVariationsNeverGiveAWrongNumber) {
    struct Case {
        const char* what;
        testsig::FskLine line;
        bool always;  // the number must be read on every seed
    };
    auto line = [](double rate, float power, float snr, float hum) {
        testsig::FskLine l;
        l.rate_percent = rate;
        l.power_dbm0 = power;
        l.snr_db = snr;
        l.hum_db = hum;
        return l;
    };
    const Case cases[] = {
        {"nominal", line(0, -13, 0, 0), true},
        {"bit rate -2 %", line(-2, -13, 0, 0), true},
        {"bit rate +2 %", line(+2, -13, 0, 0), false},
        {"-28 dBm0", line(0, -28, 0, 0), true},
        {"20 dB SNR", line(0, -13, 20, 0), true},
        {"15 dB SNR", line(0, -13, 15, 0), false},
        {"10 dB SNR", line(0, -13, 10, 0), false},
        {"hum 15 dB below", line(0, -13, 0, 15), true},
        {"hum 10 dB below", line(0, -13, 0, 10), true},
        {"-28 dBm0, hum 10 dB below", line(0, -28, 0, 10), true},
        {"bit rate -2 %, 20 dB SNR", line(-2, -13, 20, 0), false},
        {"bit rate +2 %, 20 dB SNR, hum 15 dB below", line(+2, -13, 20, 15), false},
        {"-28 dBm0, 20 dB SNR, hum 10 dB below", line(0, -28, 20, 10), false},
        {"bit rate -2 %, -28 dBm0, 10 dB SNR, hum 10 dB below", line(-2, -28, 10, 10), false},
    };
    int read = 0, given = 0;
    for (CallerIdKind kind : {CallerIdKind::Bell202, CallerIdKind::V23}) {
        const auto messages = CheckedMessages(kind);
        for (const Case& c : cases) {
            for (const int seed : {1234567, 42, 977, 31337, 8086}) {
                testsig::FskLine l = c.line;
                l.noise_seed = seed;
                for (const auto& [number, message] : messages) {
                    const auto r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytesOnLine(kind, message, l)));
                    ++given;
                    if (!r.number.empty()) ++read;
                    EXPECT_TRUE(r.number.empty() || r.number == number)
                        << KindName(kind) << ", " << c.what << ", seed " << seed << ": " << r.number << " for " << number;
                    EXPECT_EQ(r.verified, !r.number.empty());
                    if (c.always) {
                        EXPECT_EQ(r.number, number) << KindName(kind) << ", " << c.what << ", seed " << seed;
                    }
                }
                if (c.line.snr_db == 0) break;  // without noise the seed changes nothing
            }
        }
    }
    // Most lines still give their number.
    EXPECT_GT(read, given * 3 / 5) << read << " of " << given;
}

TEST(FskCallerIdTest, NothingInNoiseOrSilence) {
    std::mt19937 rng(7);
    Samples noise(kFskMaxBlock);
    for (auto& s : noise) s = static_cast<uint8_t>(rng());
    EXPECT_EQ(FskCallerIdDecoder::Decode(noise).number, "");
    EXPECT_EQ(FskCallerIdDecoder::Decode(Samples(kFskMaxBlock, 128)).number, "");
    EXPECT_EQ(FskCallerIdDecoder::Decode(Samples{}).number, "");
    EXPECT_EQ(FskCallerIdDecoder::Decode(Samples(kFskMaxBlock, 128)).sync_position, kFskNoSync);
}

TEST(FskCallerIdTest, MessageCutByTheEndOfTheBlock) {
    const auto message = testsig::MdmfMessage(CallerIdKind::Bell202, "4955551234", kName30);
    Samples block = testsig::ToRecorder(testsig::CallerId(CallerIdKind::Bell202, message));
    // Cut in the middle of the name: no number byte was sent yet.
    block.resize(4000 + (300 + 180 + 10 * 24) * 8000 / 1200);
    const auto r = FskCallerIdDecoder::Decode(block);
    EXPECT_EQ(r.number, "");
    EXPECT_FALSE(r.verified);
}

TEST(FskCallerIdTest, AboveRunningMean) {
    // A constant block is all zero, whatever its level.
    for (const uint8_t v : {0, 100, 128, 253})
        for (const float y : FskCallerIdDecoder::AboveRunningMean(Samples(500, v))) EXPECT_EQ(y, 0.0f);
    EXPECT_TRUE(FskCallerIdDecoder::AboveRunningMean(Samples{}).empty());
    EXPECT_EQ(FskCallerIdDecoder::AboveRunningMean(Samples(kFskMaxBlock + 10, 1)).size(),
              static_cast<size_t>(kFskMaxBlock));

    // A slow ramp (hum seen over 5 ms) is taken out; a 1200 Hz tone on it
    // is kept, centred on zero.
    Samples ramp(2000), toned(2000);
    for (size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<uint8_t>(60 + i / 20);
        toned[i] = static_cast<uint8_t>(std::lround(ramp[i] + 40.0 * std::sin(2.0 * M_PI * 1200.0 * i / 8000.0)));
    }
    const auto flat = FskCallerIdDecoder::AboveRunningMean(ramp);
    const auto tone = FskCallerIdDecoder::AboveRunningMean(toned);
    float flat_peak = 0, tone_min = 0, tone_max = 0;
    for (size_t i = 40; i + 40 < ramp.size(); ++i) {
        flat_peak = std::max(flat_peak, std::abs(flat[i]));
        tone_min = std::min(tone_min, tone[i]);
        tone_max = std::max(tone_max, tone[i]);
    }
    EXPECT_LE(flat_peak, 1.0f);
    EXPECT_GT(tone_max, 35.0f);
    EXPECT_LT(tone_min, -35.0f);
    EXPECT_LT(std::abs(tone_max + tone_min), 3.0f);
}

// A square wave around 128 whose crossings lie half-way between samples, so
// that a run of n samples on one side is a half-period of n samples.
void AddRuns(Samples& s, int count, int length) {
    for (int r = 0; r < count; ++r) {
        const uint8_t v = (s.empty() || s.back() < 128) ? 156 : 100;
        s.insert(s.end(), static_cast<size_t>(length), v);
    }
}

TEST(FskCallerIdTest, PreambleNeeds120MarkHalfPeriods) {
    // `marks` runs of 3 samples give `marks` crossings 3 apart (the first
    // crossing of the block counts too, as its position + 1), then a run of
    // one sample gives the short half-period of a start bit.
    for (const int marks : {119, 120}) {
        Samples s;
        AddRuns(s, marks, 3);
        AddRuns(s, 1, 1);
        AddRuns(s, 40, 3);
        s.insert(s.end(), 200, 128);
        const FskAttempt a = FskCallerIdDecoder::DemodulateBits(s, 128.0, 0);
        if (marks == 120)
            EXPECT_NE(a.sync_position, kFskNoSync);
        else
            EXPECT_EQ(a.sync_position, kFskNoSync);
    }
}

TEST(FskCallerIdTest, SyncPositionFollowsTheShift) {
    Samples s;
    AddRuns(s, 130, 3);
    AddRuns(s, 1, 2);  // 2.0 samples: still a start bit
    AddRuns(s, 40, 3);
    // Runs of 3 from 0: crossings at 2.5, 5.5, ...; the 130th at 389.5, the
    // short one at 391.5: the previous crossing lies after sample 389.
    for (const int shift : {-1, 0, 1})
        EXPECT_EQ(FskCallerIdDecoder::DemodulateBits(s, 128.0, shift).sync_position, 389 + shift);
}

TEST(FskCallerIdTest, HalfPeriodOf2Point1ClearsTheRunWithoutSync) {
    Samples s;
    AddRuns(s, 130, 3);  // ends low (100), last crossing at 386.5
    // Crossing upward at 388.6: samples 98 then 148 put it 0.6 of the way.
    s.push_back(100);
    s.push_back(98);
    s.push_back(148);
    s.insert(s.end(), 400, 148);
    EXPECT_EQ(FskCallerIdDecoder::DemodulateBits(s, 128.0, 0).sync_position, kFskNoSync);
}

// Feeds one byte to DecodeBit as ten slices: a slice without crossings is a
// mark (mean 3.0), one with a crossing at every sample a space.
bool FeedByte(FskAttemptState& state, int byte, int stop = 1) {
    static const Samples mark(7, 150);
    static const Samples space = {100, 150, 100, 150, 100, 150, 100};
    bool done = false;
    const int bits[10] = {0, byte & 1, (byte >> 1) & 1, (byte >> 2) & 1, (byte >> 3) & 1,
                          (byte >> 4) & 1, (byte >> 5) & 1, (byte >> 6) & 1, (byte >> 7) & 1, stop};
    for (int b : bits) done = FskCallerIdDecoder::DecodeBit(b ? mark : space, 127.0, state);
    return done;
}

TEST(FskCallerIdTest, SliceWithFewerThanTwoCrossingsIsAMark) {
    FskAttemptState s;
    FskCallerIdDecoder::DecodeBit(Samples(7, 128), 127.0, s);
    FskCallerIdDecoder::DecodeBit(Samples{100, 100, 150, 150, 150, 150}, 127.0, s);
    FskCallerIdDecoder::DecodeBit(Samples{100, 150, 100, 150, 100, 150, 100}, 127.0, s);
    EXPECT_EQ(s.bits[0], 1);
    EXPECT_EQ(s.bits[1], 1);
    EXPECT_EQ(s.bits[2], 0);
    EXPECT_EQ(s.bit_counter, 3);
}

TEST(FskCallerIdTest, LayoutOfAMultipleDataMessage) {
    FskAttemptState s;
    for (int b : std::vector<int>{0x80, 0x0B, 0x02, 0x07, '5', '5', '5', '1', '2', '3'}) EXPECT_FALSE(FeedByte(s, b));
    EXPECT_EQ(s.expected_length, 7);
    FeedByte(s, '4');
    EXPECT_TRUE(s.layout_done);
    EXPECT_EQ(s.Text(), "c5551234");
    // A later type byte is an ordinary byte once the length is known.
    FeedByte(s, 0x80);
    EXPECT_EQ(s.Text(), "c5551234");
}

TEST(FskCallerIdTest, LayoutOfASingleDataMessageSkipsDateAndTime) {
    FskAttemptState s;
    for (int b : {0x04, 0x0F}) FeedByte(s, b);
    EXPECT_EQ(s.expected_length, 15);
    EXPECT_EQ(s.digit_index, -8);
    for (char b : std::string("100117505551234")) FeedByte(s, b);
    EXPECT_EQ(s.Text(), "c5551234");
    // The message length counts the date and time too, so the layout goes on
    // counting places past the number.
    EXPECT_FALSE(s.layout_done);
    for (char b : std::string("x9xxxxxx")) FeedByte(s, b);
    EXPECT_EQ(s.Text(), "c55512349");
    EXPECT_TRUE(s.layout_done);
}

TEST(FskCallerIdTest, ChecksumSearchFindsAMessageAfterNoise) {
    FskAttemptState s;
    for (int b : std::vector<int>{0xFF, 0x13, 0x80}) FeedByte(s, b);  // a false type byte first
    auto message = testsig::WithChecksum(testsig::MdmfMessage(CallerIdKind::Bell202, "1234"));
    bool done = false;
    for (uint8_t b : message) done = FeedByte(s, b);
    EXPECT_TRUE(done);
    EXPECT_TRUE(s.verified);
    EXPECT_EQ(s.VerifiedNumber(), "1234");
}

TEST(FskCallerIdTest, ChecksumAloneIsNotEnough) {
    // Right sums, but no number parameter, or parameters that overrun the body.
    const std::vector<std::vector<uint8_t>> messages = {
        testsig::WithChecksum({0x80, 0x00}),
        testsig::WithChecksum({0x80, 0x03, 0x01, 0x01, '1'}),
        testsig::WithChecksum({0x80, 0x04, 0x02, 0x05, '1', '2'}),
        testsig::WithChecksum({0x80, 0x03, 0x02, 0x01, 'P'}),
        testsig::WithChecksum({0x04, 0x08, '1', '0', '0', '1', '1', '7', '5', '0'}),
    };
    for (const auto& m : messages) {
        FskAttemptState s;
        for (uint8_t b : m) FeedByte(s, b);
        EXPECT_FALSE(s.verified);
    }
}

TEST(FskCallerIdTest, FramedMessageWinsOverOneWithAFramingFault) {
    const auto first = testsig::WithChecksum(testsig::MdmfMessage(CallerIdKind::Bell202, "1234"));
    const auto second = testsig::WithChecksum(testsig::MdmfMessage(CallerIdKind::Bell202, "5678"));
    FskAttemptState s;
    bool done = false;
    for (size_t i = 0; i < first.size(); ++i) done = FeedByte(s, first[i], i == 3 ? 0 : 1);
    EXPECT_FALSE(done);  // a framed message may still follow
    EXPECT_FALSE(s.verified);
    EXPECT_TRUE(s.checksum_right);
    EXPECT_EQ(s.ChecksumNumber(), "1234");
    for (uint8_t b : second) done = FeedByte(s, b);
    EXPECT_TRUE(done);
    EXPECT_TRUE(s.verified);
    EXPECT_EQ(s.VerifiedNumber(), "5678");
    EXPECT_EQ(s.ChecksumNumber(), "1234");
}

}  // namespace
}  // namespace qv::capture
