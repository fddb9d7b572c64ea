// The analogue call analysis on a fake clock: ring edges, quiet, the answer
// rule, caller numbers from DTMF and FSK, outgoing calls, and what the ZM4
// policy changes.
#include "service/capture/analogue/analogue_call_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/capture/decoders/fsk_caller_id.h"
#include "tests/service/decoders/signal_fixtures.h"

namespace qvservice::analogue {
namespace {

using Samples = std::vector<std::uint8_t>;
namespace sig = qv::testsig;

struct NumberFile {
    std::string text;
    bool incoming;
    int lineNumber;
    bool operator==(const NumberFile&) const = default;
};

class Recorder final : public AnalogueCallEvents {
public:
    std::vector<Samples> incoming;  // the audio each incoming recording started with
    int outgoing = 0;
    int outgoingAtSample = -1;
    std::vector<NumberFile> numbers;
    std::vector<int> rings;
    std::vector<int> holds;
    const AnalogueCallAnalysis* analysis = nullptr;

    void StartIncomingRecording(int, std::span<const std::uint8_t> audio) override {
        incoming.emplace_back(audio.begin(), audio.end());
    }
    void StartOutgoingRecording(int line) override {
        ++outgoing;
        outgoingAtSample = analysis ? analysis->SampleIndex(line) : -1;
    }
    void WriteNumberFile(std::string_view text, bool in, int lineNumber) override {
        numbers.push_back({std::string(text), in, lineNumber});
    }
    void WriteRingFile(int lineIndex) override { rings.push_back(lineIndex); }
    void SetHold(int, int value) override { holds.push_back(value); }
};

class AnalysisTest : public ::testing::Test {
protected:
    explicit AnalysisTest(AnaloguePolicy policy = ZmPolicy()) : analysis_(policy, clock_, events_) {
        events_.analysis = &analysis_;
    }
    void Feed(const Samples& samples, int line = 0) {
        for (std::uint8_t s : samples) analysis_.Sample(line, s);
    }
    void Feed(std::uint8_t value, int count, int line = 0) { Feed(Samples(static_cast<std::size_t>(count), value), line); }

    // A ring burst as the recorder shows it: steps 30 <-> 225 every 160 samples.
    static Samples Ring(int samples = 8000) {
        Samples out;
        for (int n = 0; n < samples; ++n) out.push_back((n / 160) % 2 == 0 ? 225 : 30);
        return out;
    }
    static Samples Rest(int samples) { return Samples(static_cast<std::size_t>(samples), 128); }

    qv::platform::ManualClock clock_{qv::platform::ManualClock::SleepMode::Advances, 1000};
    Recorder events_;
    AnalogueCallAnalysis analysis_;
};

// Steps between `low` and `high`: the first at sample 500, each further one
// `spacing` samples after the last edge of the step before (a step makes
// three edges, one sample apart).
Samples Steps(int steps, int spacing, std::uint8_t low = 100, std::uint8_t high = 255) {
    Samples out(500, low);
    bool up = true;
    for (int k = 0; k < steps; ++k) {
        const std::size_t next = out.size() + static_cast<std::size_t>(k == 0 ? 0 : spacing + 1);
        out.resize(next, up ? low : high);
        out.push_back(up ? high : low);
        up = !up;
    }
    out.insert(out.end(), 3, out.back());
    return out;
}

struct SpacingCase {
    int spacing;
    int edgesAfterThreeSteps;
};

class EdgeSpacing : public AnalysisTest, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(EdgeSpacing, CountsOnlyEdges71To399SamplesApart) {
    Feed(Steps(3, GetParam().spacing));
    // The first step starts the count (its spacing from sample 0 is too long);
    // the edges one sample apart inside a step leave it alone.
    EXPECT_EQ(analysis_.EdgeCount(0), GetParam().edgesAfterThreeSteps);
    EXPECT_EQ(analysis_.Type(0), CallType::Undetermined);
}

INSTANTIATE_TEST_SUITE_P(Table, EdgeSpacing,
                         ::testing::Values(SpacingCase{70, 0}, SpacingCase{71, 2}, SpacingCase{200, 2},
                                           SpacingCase{399, 2}, SpacingCase{400, 0}));

TEST_F(AnalysisTest, AStepFromZeroIsNoEdge) {
    for (std::uint8_t low : {std::uint8_t{0}, std::uint8_t{10}}) {
        analysis_.ResetCall(0);
        // 100 -> 255 (starts the count), 255 -> low (counts), low -> 200.
        Samples s(500, 100);
        s.resize(503, 255);
        s.resize(605, 255);
        s.resize(608, low);
        s.resize(710, low);
        s.resize(720, 200);
        Feed(s);
        EXPECT_EQ(analysis_.EdgeCount(0), low == 0 ? 1 : 2) << "low level " << int(low);
    }
}

TEST_F(AnalysisTest, FourEdgesMakeARingBurst) {
    Feed(Steps(5, 158));
    EXPECT_EQ(analysis_.Type(0), CallType::Incoming);
    EXPECT_EQ(analysis_.RingCount(0), 1);
    EXPECT_EQ(events_.rings, std::vector<int>{0});
    EXPECT_EQ(events_.holds, std::vector<int>{12000});
}

TEST_F(AnalysisTest, QuietNeeds200SamplesEachWithin2OfTheOneBefore) {
    Feed(Ring());
    // 199 quiet samples, a step of 3, then 199 again: no quiet yet, so a
    // sample 6 s later does not answer.
    Samples almost = Rest(199);
    almost.push_back(131);
    Samples more(199, 131);
    almost.insert(almost.end(), more.begin(), more.end());
    Feed(almost);
    clock_.Advance(7000);
    Feed(Rest(1));
    EXPECT_TRUE(events_.incoming.empty());
    // Samples wandering by 2 each count as quiet.
    Samples wander;
    for (int n = 0; n < 201; ++n) wander.push_back(static_cast<std::uint8_t>(120 + (n % 2) * 2));
    Feed(wander);
    clock_.Advance(6000);
    Feed(Rest(1));
    EXPECT_EQ(events_.incoming.size(), 1u);
}

class AnswerTime : public AnalysisTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(AnswerTime, AnsweredAfter6000MsWithoutARing) {
    Feed(Ring());
    Feed(Rest(300));  // the quiet is recognised at the 200th
    clock_.Advance(GetParam().first);
    Feed(Rest(1));
    EXPECT_EQ(analysis_.RecordingStarted(0), GetParam().second);
    EXPECT_EQ(events_.incoming.size(), GetParam().second ? 1u : 0u);
    EXPECT_EQ(analysis_.Records(0), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Table, AnswerTime,
                         ::testing::Values(std::pair{5900, false}, std::pair{5999, false}, std::pair{6000, true},
                                           std::pair{60000, true}));

TEST_F(AnalysisTest, AnswerWithoutCallerIdWritesAnEmptyIncomingNumberAndRecordsThePostRingAudio) {
    Feed(Ring());
    Feed(Rest(300));
    Samples talk;
    for (int n = 0; n < 4000; ++n) talk.push_back(static_cast<std::uint8_t>(100 + n % 50));
    Feed(talk);
    clock_.Advance(6000);
    Feed(Rest(1));
    EXPECT_EQ(events_.numbers, (std::vector<NumberFile>{{"", true, 1}}));
    EXPECT_EQ(events_.holds, (std::vector<int>{12000, 50}));
    ASSERT_EQ(events_.incoming.size(), 1u);
    // From the quiet (after its 200th sample) up to the answer.
    Samples expected = Rest(100);
    expected.insert(expected.end(), talk.begin(), talk.end());
    EXPECT_EQ(events_.incoming[0], expected);
}

TEST_F(AnalysisTest, ACallerNumberSentAsDtmfBeforeTheFirstRingIsReportedAtTheAnswer) {
    Feed(sig::ToRecorder(sig::Dtmf({"4951"})));
    Feed(Rest(800));
    Feed(Ring());
    EXPECT_EQ(events_.numbers, (std::vector<NumberFile>{{"4951", true, 1}}));
    Feed(Rest(300));
    clock_.Advance(6000);
    Feed(Rest(1));
    ASSERT_EQ(events_.numbers.size(), 2u);
    EXPECT_EQ(events_.numbers[1], (NumberFile{"4951", true, 1}));
    EXPECT_EQ(analysis_.NumberText(0), "4951");
}

TEST_F(AnalysisTest, FskCallerIdBetweenTheRingsIsReportedOnceAtTheAnswer) {
    const auto message = sig::MdmfMessage(sig::CallerIdKind::Bell202, "4951234567");
    Feed(Ring());
    Feed(sig::ToRecorder(sig::CallerId(sig::CallerIdKind::Bell202, message)));
    Feed(Ring());
    // Decoded at the second ring, but no file before the answer.
    EXPECT_EQ(analysis_.NumberText(0), "4951234567");
    EXPECT_TRUE(events_.numbers.empty());
    Feed(Rest(300));
    clock_.Advance(6000);
    Feed(Rest(1));
    EXPECT_EQ(events_.numbers, (std::vector<NumberFile>{{"4951234567", true, 1}}));
    EXPECT_EQ(events_.rings, std::vector<int>{0});
}

TEST_F(AnalysisTest, FskCallerIdAfterTheOnlyRingIsDecodedAtTheAnswer) {
    const auto message = sig::MdmfMessage(sig::CallerIdKind::V23, "88121234567");
    Feed(Ring());
    Feed(sig::ToRecorder(sig::CallerId(sig::CallerIdKind::V23, message)));
    clock_.Advance(6000);
    Feed(Rest(1));
    EXPECT_EQ(events_.numbers, (std::vector<NumberFile>{{"88121234567", true, 1}}));
}

TEST_F(AnalysisTest, NoRingWithin28000SamplesMakesAnOutgoingCallFromThe28000thSample) {
    Feed(Rest(27999));
    EXPECT_EQ(events_.outgoing, 0);
    EXPECT_FALSE(analysis_.Records(0));
    Feed(Rest(1));
    EXPECT_EQ(events_.outgoing, 1);
    EXPECT_EQ(events_.outgoingAtSample, 28000);  // started with the 28000th sample
    EXPECT_TRUE(analysis_.Records(0));
    EXPECT_EQ(events_.numbers, (std::vector<NumberFile>{{"", false, 1}}));
}

TEST_F(AnalysisTest, DigitsDialledBeforeAndAfterThe28000thSampleEachWriteTheNumberSoFar) {
    Feed(Rest(4000));
    Feed(sig::ToRecorder(sig::Dtmf({"12"})));
    Feed(Rest(28000 - 4000 - static_cast<int>(sig::Dtmf({"12"}).size())));
    Feed(sig::ToRecorder(sig::Dtmf({"3"})));
    Feed(Rest(4000));
    EXPECT_EQ(events_.numbers, (std::vector<NumberFile>{{"", false, 1}, {"1", false, 1}, {"12", false, 1},
                                                       {"123", false, 1}}));
}

TEST_F(AnalysisTest, ARingBefore28000SamplesKeepsTheLineFromBecomingOutgoing) {
    Feed(Ring());
    Feed(Rest(40000));  // the clock stands: no answer either
    EXPECT_EQ(analysis_.Type(0), CallType::Incoming);
    EXPECT_EQ(events_.outgoing, 0);
    EXPECT_TRUE(events_.incoming.empty());
}

TEST_F(AnalysisTest, ResetCallStartsAFreshCall) {
    Feed(Ring());
    analysis_.ResetCall(0);
    EXPECT_EQ(analysis_.Type(0), CallType::Undetermined);
    EXPECT_EQ(analysis_.RingCount(0), 0);
    EXPECT_EQ(analysis_.SampleIndex(0), 0);
    Feed(Rest(28000));
    EXPECT_EQ(events_.outgoing, 1);
}

TEST_F(AnalysisTest, LinesAreIndependent) {
    Feed(Ring(), 2);
    Feed(Rest(28000), 1);
    EXPECT_EQ(analysis_.Type(2), CallType::Incoming);
    EXPECT_EQ(analysis_.Type(1), CallType::Outgoing);
    EXPECT_EQ(analysis_.Type(0), CallType::Undetermined);
    EXPECT_EQ(events_.rings, std::vector<int>{2});
    EXPECT_EQ(events_.numbers, (std::vector<NumberFile>{{"", false, 2}}));
}

// The ZM4 policy against the ZM policy on the same line audio.
class Zm4PolicyTest : public AnalysisTest {
protected:
    Zm4PolicyTest() : AnalysisTest(Zm4Policy()) {}
};

TEST_F(Zm4PolicyTest, TheIncomingRecordingSkipsTheCallerIdBurst) {
    const auto message = sig::MdmfMessage(sig::CallerIdKind::Bell202, "4951234567");
    Samples line = Ring();
    const Samples burst = sig::ToRecorder(sig::CallerId(sig::CallerIdKind::Bell202, message));
    line.insert(line.end(), burst.begin(), burst.end());
    const Samples after = Rest(8000);
    line.insert(line.end(), after.begin(), after.end());

    qv::platform::ManualClock zmClock(qv::platform::ManualClock::SleepMode::Advances, 1000);
    Recorder zmEvents;
    AnalogueCallAnalysis zm(ZmPolicy(), zmClock, zmEvents);
    for (std::uint8_t s : line) zm.Sample(0, s);
    Feed(line);
    zmClock.Advance(6000);
    clock_.Advance(6000);
    zm.Sample(0, 128);
    Feed(Rest(1));

    ASSERT_EQ(zmEvents.incoming.size(), 1u);
    ASSERT_EQ(events_.incoming.size(), 1u);
    const Samples& whole = zmEvents.incoming[0];
    const auto fsk = qv::capture::FskCallerIdDecoder::Decode(whole);
    ASSERT_NE(fsk.sync_position, qv::capture::kFskNoSync);
    ASSERT_LT(static_cast<std::size_t>(fsk.sync_position + kFskSyncSkipSamples), whole.size());
    EXPECT_EQ(events_.incoming[0], Samples(whole.begin() + fsk.sync_position + kFskSyncSkipSamples, whole.end()));
    EXPECT_EQ(events_.numbers, zmEvents.numbers);
}

TEST_F(Zm4PolicyTest, FskRunsAtTheFifthRingBurstToo) {
    const auto message = sig::MdmfMessage(sig::CallerIdKind::Bell202, "4951234567");
    for (int ring = 0; ring < 4; ++ring) {
        Feed(Ring());
        Feed(Rest(1000));
    }
    Feed(sig::ToRecorder(sig::CallerId(sig::CallerIdKind::Bell202, message)));
    Feed(Ring());
    EXPECT_EQ(analysis_.RingCount(0), 5);
    EXPECT_EQ(analysis_.NumberText(0), "4951234567");
}

TEST_F(AnalysisTest, ZmDecodesNoFskAtTheFourthRingBurst) {
    const auto message = sig::MdmfMessage(sig::CallerIdKind::Bell202, "4951234567");
    for (int ring = 0; ring < 3; ++ring) {
        Feed(Ring());
        Feed(Rest(1000));
    }
    Feed(sig::ToRecorder(sig::CallerId(sig::CallerIdKind::Bell202, message)));
    Feed(Ring());
    EXPECT_EQ(analysis_.RingCount(0), 4);
    EXPECT_EQ(analysis_.NumberText(0), "");
}

}  // namespace
}  // namespace qvservice::analogue
