// DtmfDecoder against spandsp's DTMF and tone generators, at the recorder's
// sample format, plus the burst timing rules built from exact samples.
#include "service/capture/decoders/dtmf_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/service/decoders/signal_fixtures.h"

namespace qv::capture {
namespace {

using testsig::Samples;

constexpr const char* kAllKeys = "123A456B789C*0#D";

// Rest, the signal, rest: the way a line's buffer holds a burst.
Samples OnLine(const testsig::Linear& signal) {
    testsig::Linear all = testsig::Silence(800);
    testsig::Append(all, signal);
    testsig::Append(all, testsig::Silence(800));
    return testsig::ToRecorder(all);
}

// Runs a whole signal through the chunk decoder in the owners' 2000-sample
// chunks and returns the number text.
std::string DecodeInChunks(const DtmfDecoder& decoder, const Samples& samples, DtmfChunkState& state) {
    std::string text;
    for (size_t at = 0; at < samples.size(); at += kDtmfChunkLength) {
        const size_t n = std::min<size_t>(kDtmfChunkLength, samples.size() - at);
        const auto r = decoder.DecodeChunk({samples.data() + at, n}, state, text);
        if (r.gave_up) break;
    }
    return text;
}

TEST(DtmfDecoderTest, CoefficientsAreTheRecordersValues) {
    const std::array<float, kDtmfFilterCount> expected = {1.7077379f, 1.6452812f, 1.5686872f,
                                                          1.4782048f, 1.1641043f, 0.9963705f,
                                                          0.7986188f, 0.5685331f, 0.3128695f};
    const auto& c = DtmfDecoder::ComputeCoefficients();
    for (int i = 0; i < kDtmfFilterCount; ++i) EXPECT_NEAR(c[i], expected[i], 1e-6f) << i;
}

struct KeyCase {
    int level_dbm0;
    int on_ms;
    int off_ms;
};

class DtmfAllKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DtmfAllKeys, BothTablesBothSearches) {
    const KeyCase c = GetParam();
    const Samples samples = OnLine(testsig::Dtmf({kAllKeys, c.level_dbm0, 0, c.on_ms, c.off_ms}));
    const DtmfDecoder zm(DtmfTable::Zm);
    const DtmfDecoder zm4(DtmfTable::Zm4);

    EXPECT_EQ(zm.FindToneBursts(samples), "123456789*0#");
    EXPECT_EQ(zm4.FindToneBursts(samples), "123a456b789*0#");

    DtmfChunkState state;
    EXPECT_EQ(DecodeInChunks(zm, samples, state), "123456789*0#");
    state.Reset();
    EXPECT_EQ(DecodeInChunks(zm4, samples, state), "123a456b789*0#");
}

// Levels whose peaks pass 205 in the recorder's format and tones long enough
// for a 400-sample span of loud samples.
INSTANTIATE_TEST_SUITE_P(AcceptedSignals, DtmfAllKeys,
                         ::testing::Values(KeyCase{-3, 70, 70}, KeyCase{-5, 70, 70}, KeyCase{-6, 100, 50},
                                           KeyCase{-3, 60, 40}, KeyCase{-3, 200, 200}));

struct RejectCase {
    const char* name;
    testsig::Linear signal;
};

std::vector<RejectCase> RejectCases() {
    using testsig::Tone;
    const std::vector<Tone> single = {{697, -1}};
    const std::vector<Tone> three = {{697, -7}, {1209, -7}, {1336, -7}};
    const std::vector<Tone> with1800 = {{697, -4}, {1800, -4}};
    const std::vector<Tone> key_and_1800 = {{770, -7}, {1336, -7}, {1800, -7}};
    const std::vector<Tone> two_rows = {{697, -4}, {852, -4}};
    const std::vector<Tone> two_columns = {{1209, -4}, {1477, -4}};
    return {
        {"single tone", testsig::Tones(single, 100)},
        {"three tones", testsig::Tones(three, 100)},
        {"row tone with 1800 Hz", testsig::Tones(with1800, 100)},
        {"key with 1800 Hz", testsig::Tones(key_and_1800, 100)},
        {"two row tones", testsig::Tones(two_rows, 100)},
        {"two column tones", testsig::Tones(two_columns, 100)},
        {"too quiet", testsig::Dtmf({"5", -10, 0, 100, 100})},
        {"too short", testsig::Dtmf({"5", -3, 0, 40, 100})},
        {"silence", testsig::Silence(8000)},
    };
}

TEST(DtmfDecoderTest, RejectsWhatIsNoDigit) {
    for (const auto& c : RejectCases()) {
        const Samples samples = OnLine(c.signal);
        for (const DtmfTable table : {DtmfTable::Zm, DtmfTable::Zm4}) {
            const DtmfDecoder decoder(table);
            EXPECT_EQ(decoder.FindToneBursts(samples), "") << c.name;
            DtmfChunkState state;
            EXPECT_EQ(DecodeInChunks(decoder, samples, state), "") << c.name;
        }
    }
}

TEST(DtmfDecoderTest, PickDigitNeedsOneRowAndOneColumn) {
    const DtmfDecoder zm(DtmfTable::Zm);
    const DtmfDecoder zm4(DtmfTable::Zm4);
    auto powers = [](std::initializer_list<int> strong) {
        DtmfPowers p{};
        p.fill(0.05f);
        for (int i : strong) p[i] = 1.0f;
        return p;
    };
    EXPECT_EQ(zm.PickDigit(powers({0, 4})), '1');
    EXPECT_EQ(zm.PickDigit(powers({3, 6})), '#');
    EXPECT_EQ(zm.PickDigit(powers({0, 7})), kNoDigit);
    EXPECT_EQ(zm4.PickDigit(powers({0, 7})), 'a');
    EXPECT_EQ(zm4.PickDigit(powers({1, 7})), 'b');
    EXPECT_EQ(zm4.PickDigit(powers({2, 7})), kNoDigit);
    EXPECT_EQ(zm4.PickDigit(powers({3, 7})), kNoDigit);
    EXPECT_EQ(zm.PickDigit(powers({0, 8})), kNoDigit);
    EXPECT_EQ(zm.PickDigit(powers({0, 4, 8})), kNoDigit);
    EXPECT_EQ(zm.PickDigit(DtmfPowers{}), kNoDigit);
    // A filter at exactly a tenth of the strongest is not strong.
    DtmfPowers tenth = powers({1, 5});
    tenth[2] = 0.1f;
    EXPECT_EQ(zm.PickDigit(tenth), '5');
}

// A tone of key 5 that stays below the loud level, with samples of 230 put
// from `first` to `last` of each burst, 100 apart: they alone decide where
// bursts begin and end.
struct LoudSpan {
    int first;
    int last;
};
Samples MarkedTone(const std::vector<LoudSpan>& bursts, int length) {
    Samples s = testsig::ToRecorder(testsig::Dtmf({"5", -10, 0, length / 8 + 1, 0}));
    s.resize(static_cast<size_t>(length), 128);
    EXPECT_LE(*std::max_element(s.begin(), s.end()), 205);
    for (const LoudSpan& b : bursts) {
        for (int at = b.first; at < b.last; at += 100) s[static_cast<size_t>(at)] = 230;
        s[static_cast<size_t>(b.last)] = 230;
    }
    s.insert(s.end(), 400, 128);
    return s;
}

TEST(DtmfDecoderTest, BurstSpanAndGapLimits) {
    struct Case {
        std::vector<LoudSpan> bursts;
        const char* digits;
    };
    const Case cases[] = {
        {{{100, 499}}, ""},                     // span 399
        {{{100, 500}}, "5"},                    // span 400
        {{{100, 500}, {621, 1021}}, "5"},       // 120 quieter samples between: one burst
        {{{100, 500}, {622, 1022}}, "55"},      // 121 quieter samples: two bursts
    };
    const DtmfDecoder decoder(DtmfTable::Zm);
    for (const Case& c : cases) {
        const Samples s = MarkedTone(c.bursts, 1600);
        EXPECT_EQ(decoder.FindToneBursts(s), c.digits);
        DtmfChunkState state;
        EXPECT_EQ(DecodeInChunks(decoder, s, state), c.digits);
    }
}

TEST(DtmfDecoderTest, OpenBurstAtTheEndIsNotDecoded) {
    Samples s = OnLine(testsig::Dtmf({"7", -3, 0, 100, 0}));
    s.resize(800 + 800 + 100);  // cut inside the pause that would close it
    EXPECT_EQ(DtmfDecoder(DtmfTable::Zm).FindToneBursts(s), "");
    EXPECT_EQ(DtmfDecoder(DtmfTable::Zm).DetectBlock(s, s.size() - 100), kNoDigit);
}

TEST(DtmfDecoderTest, ChunksReportEachDigitAndCarryBursts) {
    // Digits 1, 2, 3 of 70 ms with 130 ms pauses; the first tone (samples
    // 1800..2359) lies across the border of the first two chunks.
    testsig::Linear signal = testsig::Silence(1800);
    testsig::Append(signal, testsig::Dtmf({"123", -3, 0, 70, 130}));
    testsig::Append(signal, testsig::Silence(2000));
    const Samples s = testsig::ToRecorder(signal);
    const DtmfDecoder decoder(DtmfTable::Zm);
    DtmfChunkState state;
    std::string text;
    std::vector<std::string> files;  // what the owner writes: the text after each digit
    for (size_t at = 0; at < s.size(); at += kDtmfChunkLength) {
        const size_t n = std::min<size_t>(kDtmfChunkLength, s.size() - at);
        const auto r = decoder.DecodeChunk({s.data() + at, n}, state, text);
        ASSERT_FALSE(r.gave_up);
        for (int k = r.new_digits; k > 0; --k) files.push_back(text.substr(0, text.size() - k + 1));
    }
    EXPECT_EQ(files, (std::vector<std::string>{"1", "12", "123"}));
}

TEST(DtmfDecoderTest, GivesUpFifteenSecondsAfterTheLastDigit) {
    const DtmfDecoder decoder(DtmfTable::Zm);
    const Samples quiet(kDtmfChunkLength, 128);
    std::string text;

    // No digit: the count starts at the call's first sample; chunk 61 holds
    // sample 120001.
    DtmfChunkState state;
    for (int chunk = 1; chunk <= 60; ++chunk) ASSERT_FALSE(decoder.DecodeChunk(quiet, state, text).gave_up) << chunk;
    EXPECT_TRUE(decoder.DecodeChunk(quiet, state, text).gave_up);

    // A digit moves the point to the end of its burst.
    state.Reset();
    Samples digit = OnLine(testsig::Dtmf({"9", -3, 0, 70, 0}));
    digit.resize(kDtmfChunkLength, 128);
    ASSERT_FALSE(decoder.DecodeChunk(digit, state, text).gave_up);
    ASSERT_EQ(text, "9");
    const int32_t end = state.last_digit_position;
    EXPECT_GT(end, 0);
    int given_up_chunk = 0;
    for (int chunk = 2; chunk < 200 && given_up_chunk == 0; ++chunk)
        if (decoder.DecodeChunk(quiet, state, text).gave_up) given_up_chunk = chunk;
    EXPECT_EQ(given_up_chunk, (end + kDtmfGiveUpSamples + 1) / kDtmfChunkLength + 1);

    // The next call on the line starts its own 15 s: the position of the
    // earlier call's digit is not kept.
    state.Reset();
    EXPECT_EQ(state.last_digit_position, 0);
    for (int chunk = 1; chunk <= 60; ++chunk) ASSERT_FALSE(decoder.DecodeChunk(quiet, state, text).gave_up);
    EXPECT_TRUE(decoder.DecodeChunk(quiet, state, text).gave_up);
}

TEST(DtmfDecoderTest, FullBurstBufferTakesNoMore) {
    // A loud tone of 1 s fills the 4000-sample burst buffer; the digit comes
    // from its start all the same.
    const Samples s = OnLine(testsig::Dtmf({"0", -3, 0, 1000, 0}));
    DtmfChunkState state;
    EXPECT_EQ(DecodeInChunks(DtmfDecoder(DtmfTable::Zm), s, state), "0");
    EXPECT_EQ(state.burst_length, kDtmfBurstCapacity);
}

}  // namespace
}  // namespace qv::capture
