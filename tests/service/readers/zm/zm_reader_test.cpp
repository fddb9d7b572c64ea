// The ZM reader fed the simulator's ZM stream frame by frame, the clock
// moving with the stream: calls, numbers and ring files of the example
// scenario under both kinds of number source, line activation and release,
// sync quality, lost writes and a user picking up right after a call.
#include <gtest/gtest.h>

#include "sim/audio.h"
#include "tests/service/readers/zm/zm_fixture.h"

namespace qvservice::readers::test {
namespace {

constexpr const char* kScenario = "sim/scenarios/zm-calls.scn";

// The call audio of `line` in the scenario file as the recorder sends it,
// from the call's first sample.
Bytes CallAudio(int line, std::size_t samples) {
    auto scenario = qvsim::LoadScenario(qv::test::SourcePath(kScenario));
    EXPECT_TRUE(scenario);
    Bytes out;
    if (!scenario) return out;
    for (const auto& e : scenario->devices[0].events)
        if (e.type == qvsim::EventType::Call && e.line == line)
            for (std::size_t n = 0; n < samples; ++n) out.push_back(qvsim::ZmSample(qvsim::SampleAt(e.channel1, n)));
    return out;
}

// Where `part` starts inside `whole` at or after `from`, or npos.
std::size_t Find(const Bytes& whole, const Bytes& part, std::size_t from = 0) {
    auto it = std::search(whole.begin() + static_cast<std::ptrdiff_t>(std::min(from, whole.size())), whole.end(),
                          part.begin(), part.end());
    return it == whole.end() ? std::string::npos : static_cast<std::size_t>(it - whole.begin());
}

TEST_F(ZmTest, ExampleScenarioWithNumbersFromTheRecorder) {
    NameLines({1, 2, 3, 4});
    auto reader = MakeReader(0);
    Play(*reader, kScenario);

    // Line 1: ring file at the first ring, the caller's number at the answer.
    EXPECT_EQ(RingFiles(0), 1u);
    EXPECT_EQ(NumberTexts(1, HttpFolder()), std::vector<std::string>{"i4951234567"});
    EXPECT_EQ(NumberTexts(1, ServiceFolder()), std::vector<std::string>{"i4951234567"});
    // Line 2: dialled 1 2 3.
    const std::vector<std::string> dialled{"o", "o1", "o12", "o123"};
    EXPECT_EQ(NumberTexts(2, HttpFolder()), dialled);
    EXPECT_EQ(NumberTexts(2, ServiceFolder()), dialled);
    // Line 3 rang three times, unanswered: its ring file, no number, no recording.
    EXPECT_EQ(RingFiles(2), 1u);
    EXPECT_TRUE(NumberTexts(3, HttpFolder()).empty());
    // Line 4: nothing at all.
    EXPECT_EQ(RingFiles(3) + LineEndFiles(3), 0u);
    EXPECT_TRUE(NumberTexts(4, HttpFolder()).empty());
    // Lines 1 and 2 are over (line 1 after its 160-status-byte wait); line 3
    // still holds its ring (12000 status bytes).
    EXPECT_EQ(LineEndFiles(0), 1u);
    EXPECT_EQ(LineEndFiles(1), 1u);
    EXPECT_EQ(LineEndFiles(2), 0u);

    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 2u) << Log();
    for (const auto& r : recordings) {
        if (r.line == 1) {
            // The post-ring audio: the line at rest from the quiet after the
            // second ring (4.5 s) to the call (6.0 s), then the call itself,
            // up to the hang-up at 14.0 s.
            const Bytes call = CallAudio(1, 8 * 8000);
            const std::size_t at = Find(r.audio, call);
            ASSERT_NE(at, std::string::npos) << "line 1 does not hold the call's audio";
            EXPECT_NEAR(static_cast<double>(at), 1.475 * 8000, 400);
            EXPECT_TRUE(std::all_of(r.audio.begin(), r.audio.begin() + static_cast<std::ptrdiff_t>(at),
                                    [](std::uint8_t s) { return s == 128; }));
            EXPECT_NEAR(static_cast<double>(r.audio.size()), at + 8.0 * 8000, 300);
        } else {
            // From the 28000th sample of the busy line on, to the hang-up. The
            // call came at frame 16 (0.512 s); the line became busy with the
            // third frame, so its 28000th sample is sample 512 + 27999 of the call.
            ASSERT_EQ(r.line, 2);
            const Bytes call = CallAudio(2, 9 * 8000);
            ASSERT_EQ(r.audio.size(), (9024u - 512u) * 8u - 28511u);  // hang-up at frame 282 (9.024 s)
            EXPECT_TRUE(std::equal(r.audio.begin(), r.audio.end(), call.begin() + 28511));
        }
    }
}

TEST_F(ZmTest, ExampleScenarioWithAnotherNumberSourceRecordsEveryBusyLineFromItsFirstSample) {
    NameLines({1, 2, 3, 4});
    auto reader = MakeReader(1);
    Play(*reader, kScenario);

    EXPECT_TRUE(Events(HttpFolder(), "numberzm").empty());
    EXPECT_TRUE(Events(ServiceFolder(), "numberzm").empty());
    EXPECT_TRUE(Events(HttpFolder(), "iumberzm").empty());
    for (int line = 0; line < 3; ++line) EXPECT_EQ(LineEndFiles(line), 1u) << "line index " << line;
    EXPECT_EQ(LineEndFiles(3), 0u);

    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 3u) << Log();
    std::map<int, Bytes> byLine;
    for (const auto& r : recordings) byLine[r.line] = r.audio;
    // Lines 1 and 3 start with their first ring (the busy line's third frame).
    for (int line : {1, 3}) {
        ASSERT_GE(byLine[line].size(), 320u);
        for (std::size_t n = 0; n < 320; ++n)
            ASSERT_EQ(byLine[line][n], qvsim::ZmRingSample(512 + n)) << "line " << line << " sample " << n;
    }
    // Line 2 from its third frame of the call on (the call's samples up to
    // the dialling at 1.024 s, the first frame after 1.0 s).
    const Bytes call = CallAudio(2, 2 * 8000);
    ASSERT_GE(byLine[2].size(), 3584u);
    EXPECT_TRUE(std::equal(byLine[2].begin(), byLine[2].begin() + 3584, call.begin() + 512));
    EXPECT_NEAR(static_cast<double>(byLine[2].size()), 8.5 * 8000 - 512, 300);
}

TEST_F(ZmTest, AnyReadLengthGivesTheSameFiles) {
    NameLines({1, 2, 3, 4});
    auto reader = MakeReader(0);
    Play(*reader, kScenario, 0, 1);
    EXPECT_EQ(NumberTexts(1, HttpFolder()), std::vector<std::string>{"i4951234567"});
    EXPECT_EQ(NumberTexts(2, HttpFolder()), (std::vector<std::string>{"o", "o1", "o12", "o123"}));
    EXPECT_EQ(Recordings().size(), 2u);
}

TEST_F(ZmTest, UnnamedLinesAreNeverRecordedButKeepTheirPlaceInTheStream) {
    NameLines({2});
    auto reader = MakeReader(0);
    Play(*reader, kScenario);
    EXPECT_EQ(RingFiles(0) + RingFiles(2), 0u);
    EXPECT_EQ(NumberTexts(2, HttpFolder()), (std::vector<std::string>{"o", "o1", "o12", "o123"}));
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].line, 2);
}

// Answered, but put down 3.5 s after the quiet that followed the last ring,
// before the answer time: that call ends with its line, and the user who
// picks up a second later to dial out makes a call of its own, not the
// rest of the first one.
TEST_F(ZmTest, ACallEndingBeforeItsAnswerTimeDoesNotRunIntoTheNextCall) {
    NameLines({1, 2, 3, 4});
    auto reader = MakeReader(0);
    PlayText(*reader,
             "device KOLVEN_ZM000001 ZM\n"
             "at 0.5 ring 1\nat 1.5 ringoff 1\nat 2.0 callerid 1 4951234567\nat 3.5 ring 1\nat 4.5 ringoff 1\n"
             "at 6.0 call 1 tone 440 -12\nat 8.0 hangup 1\n"
             "at 9.0 call 1 tone 600 -12\nat 9.5 dtmf 1 55\nat 20.0 hangup 1\nat 30 end\n",
             30);
    EXPECT_EQ(RingFiles(0), 1u);
    // No answer for the first call; the second is an outgoing one with its digits.
    EXPECT_EQ(NumberTexts(1, HttpFolder()), (std::vector<std::string>{"o", "o5", "o55"}));
    EXPECT_EQ(LineEndFiles(0), 2u);
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u) << Log();
    EXPECT_EQ(recordings[0].line, 1);
    // From the second call's 28000th sample (its first came with the frame at
    // 9.024 s) to its hang-up at 20.0 s.
    EXPECT_NEAR(static_cast<double>(recordings[0].audio.size()), (20.0 - 9.024) * 8000 - 28000, 100);
}

}  // namespace
}  // namespace qvservice::readers::test
