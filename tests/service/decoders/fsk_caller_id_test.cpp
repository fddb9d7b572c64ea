// FskCallerIdDecoder against caller ID made by spandsp's ADSI transmitter and
// FSK modem (Bell 202 and V.23), at the recorder's sample format, plus the
// demodulator's timing and parsing rules on exact samples.
#include "service/capture/decoders/fsk_caller_id.h"

#include <gtest/gtest.h>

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

// Without a right checksum the digits count only when the number of places
// is one the recorders have always believed: 3, 6, 7 or 10..49.
TEST(FskCallerIdTest, WrongChecksumKeepsThePlaceCountRule) {
    struct Case {
        std::string number;
        const char* expected;
    };
    const Case cases[] = {
        {"1", ""}, {"12", ""}, {"123", "123"}, {"1234", ""}, {"12345", ""}, {"123456", "123456"},
        {"1234567", "1234567"}, {"12345678", ""}, {"123456789", ""}, {"4955551234", "4955551234"},
        {"498955512345678", "498955512345678"},
    };
    for (CallerIdKind kind : {CallerIdKind::Bell202, CallerIdKind::V23}) {
        for (const Case& c : cases) {
            const auto message = testsig::WithChecksum(testsig::MdmfMessage(kind, c.number), 1);
            const FskCallerIdResult r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytes(kind, message)));
            EXPECT_EQ(r.number, c.expected) << KindName(kind) << " " << c.number;
            EXPECT_FALSE(r.verified);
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

TEST(FskCallerIdTest, SingleDataMessageWithWrongChecksumReadsPastTheNumber) {
    // The layout counts the message length after the date and time, so it
    // reads the checksum as a place too: a checksum byte that is a digit
    // joins the number, and the count never matches (a candidate only).
    auto message = testsig::SdmfMessage("4955551234");
    message.push_back('7');
    auto framed_after = message;
    framed_after.insert(framed_after.end(), 7, 0x55);
    const auto r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytes(CallerIdKind::Bell202, framed_after)));
    EXPECT_EQ(r.number, "49555512347");
    EXPECT_FALSE(r.verified);

    // When the places run into the mark and rest after the burst, their
    // framing is wrong and the unchecked digits are not believed.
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
        const std::vector<std::pair<std::string, std::vector<uint8_t>>> messages = {
            {"4955551234", testsig::WithChecksum(testsig::MdmfMessage(kind, "4955551234", kName30))},
            {"5551234", testsig::WithChecksum(testsig::SdmfMessage("5551234"))},
            {"12345678", testsig::WithChecksum(testsig::MdmfMessage(kind, "12345678"))},
        };
        for (const Case& c : lines) {
            for (const auto& [number, message] : messages) {
                const auto r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytesOnLine(kind, message, c.line)));
                EXPECT_EQ(r.number, number) << KindName(kind) << ", " << c.what;
                EXPECT_TRUE(r.verified) << KindName(kind) << ", " << c.what << ", " << number;
            }
        }
    }
}

// Two inverted bits that leave the mod-256 sum as it was: the stop bit of one
// digit and the start bit of the next. The bytes' framing shows the damage,
// so no number is given as verified.
TEST(FskCallerIdTest, TwoFlippedBitsThatKeepTheChecksumGiveNoVerifiedNumber) {
    for (CallerIdKind kind : {CallerIdKind::Bell202, CallerIdKind::V23}) {
        const auto message = testsig::WithChecksum(testsig::MdmfMessage(kind, "4955551234"));
        const int digit = static_cast<int>(message.size()) - 5;  // the sixth digit of the ten
        for (const std::vector<int>& flipped :
             {std::vector<int>{10 * digit + 9, 10 * (digit + 1)}, std::vector<int>{10 * 2 + 9, 10 * 3}}) {
            testsig::FskLine line;
            line.flipped_bits = flipped;
            const auto r = FskCallerIdDecoder::Decode(testsig::ToRecorder(testsig::FskBytesOnLine(kind, message, line)));
            EXPECT_FALSE(r.verified) << KindName(kind) << " bits " << flipped[0] << ", " << flipped[1];
            EXPECT_EQ(r.number, "") << KindName(kind) << " bits " << flipped[0] << ", " << flipped[1];
        }
    }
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

TEST(FskCallerIdTest, EstimateLevel) {
    struct Case {
        Samples block;
        int level;
    };
    std::mt19937 rng(3);
    Samples noise(20000);
    for (auto& s : noise) s = static_cast<uint8_t>(rng());
    auto quiet_then_noise = [&](uint8_t v, int run) {
        Samples s(static_cast<size_t>(run), v);
        s.insert(s.end(), noise.begin(), noise.end());
        return s;
    };
    const Case cases[] = {
        // The first sample is the reference, the run counts the samples after
        // it; the level is the mean of the samples summed: v itself.
        {quiet_then_noise(200, 3001), 200},
        {quiet_then_noise(128, 5000), 128},
        {quiet_then_noise(255, 3001), 255},
        {quiet_then_noise(1, 3001), 1},
        {quiet_then_noise(90, 3000), 127},     // a run of 2999: too short
        {noise, 127},
        {Samples{}, 127},
    };
    for (const Case& c : cases) EXPECT_EQ(FskCallerIdDecoder::EstimateLevel(c.block), c.level);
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

TEST(FskCallerIdTest, FramingErrorVoidsUncheckedDigits) {
    FskAttemptState s;
    for (int b : std::vector<int>{0x80, 0x0B, 0x02, 0x07, '5', '5', '5', '1', '2', '3', '4'}) FeedByte(s, b);
    EXPECT_TRUE(s.layout_framing_ok);
    FskAttemptState bad;
    for (int b : std::vector<int>{0x80, 0x0B, 0x02, 0x07, '5', '5'}) FeedByte(bad, b);
    FeedByte(bad, '5', /*stop=*/0);
    for (int b : std::vector<int>{'1', '2', '3', '4'}) FeedByte(bad, b);
    EXPECT_EQ(bad.Text(), "c5551234");
    EXPECT_FALSE(bad.layout_framing_ok);
}

}  // namespace
}  // namespace qv::capture
