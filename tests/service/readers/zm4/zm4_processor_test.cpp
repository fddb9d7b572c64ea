// The ZM4 line processor fed frames it is given directly, on a fake clock:
// call boundaries by the activity counter, the unanswered ring's release,
// the bound on the counter, the tail at a call end, the interleave of the
// lines, the shared heartbeat clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/service/readers/zm4/zm4_fixture.h"

namespace qvservice::readers::test {
namespace {

using SampleFn = std::function<std::uint8_t(int line, long n)>;

class Zm4ProcessorTest : public Zm4Test {
protected:
    // `samples` frames' worth of samples (a multiple of 40 per line), the
    // clock 5 ms on per frame; n counts each line's samples from the first call.
    void Feed(ZM4& zm4, long samples, const SampleFn& fn) {
        std::array<std::uint8_t, kZm4FrameBytes> frame{};
        for (long f = 0; f < samples / 40; ++f) {
            for (int i = 0; i < 40; ++i)
                for (int k = 0; k < 4; ++k) frame[static_cast<std::size_t>(4 * i + k)] = fn(k, n_ + i);
            zm4.ProcessFrame(frame);
            zm4.PlayAnnouncements();
            n_ += 40;
            clock_.Advance(5);
        }
    }
    // Samples one at a time on line 0 (the others idle).
    void Samples(ZM4& zm4, std::uint8_t value, int count) {
        for (int i = 0; i < count; ++i) zm4.ProcessSample(value, 0);
    }
    std::vector<std::string> TempFiles() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(TempData())) names.push_back(e.path().filename().string());
        return names;
    }
    long n_ = 0;
};

TEST_F(Zm4ProcessorTest, FiftyNetActiveSamplesStartACall) {
    ZM4 zm4(Settings(), nullptr);
    Samples(zm4, 9, 49);
    EXPECT_FALSE(zm4.InCall(0));
    Samples(zm4, 8, 1);  // idle: 48
    Samples(zm4, 200, 1);
    EXPECT_FALSE(zm4.InCall(0));
    Samples(zm4, 200, 1);
    EXPECT_EQ(zm4.Activity(0), 50);
    EXPECT_TRUE(zm4.InCall(0));
    Samples(zm4, 200, 100);
    EXPECT_EQ(zm4.Activity(0), 50);  // held at 50 during the call
}

TEST_F(Zm4ProcessorTest, ACallThatFallsIdleBeforeOutgoingLeavesNothing) {
    ZM4 zm4(Settings(), nullptr);
    Samples(zm4, 128, 27000);
    Samples(zm4, 0, 50);
    EXPECT_FALSE(zm4.InCall(0));
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(Files(HttpFolder(), "numberzm", 1).empty());
    EXPECT_TRUE(Files(HttpFolder(), "mumberzm", 0).empty());
}

TEST_F(Zm4ProcessorTest, OutgoingAtSample28000WithAHeaderOnlyFileAndAnEmptyNumber) {
    ZM4 zm4(Settings(), nullptr);
    Samples(zm4, 128, 49 + 27999);
    EXPECT_TRUE(TempFiles().empty());
    Samples(zm4, 128, 1);
    ASSERT_EQ(TempFiles().size(), 1u);
    EXPECT_EQ(qv::test::ReadFileBytes(TempData() / TempFiles()[0]).size(), qv::kPcmWavHeaderSize);
    EXPECT_EQ(Numbers(HttpFolder(), 1), std::vector<std::string>{"o"});
}

struct TailCase {
    int waiting;
    std::size_t written;
};
class CallEndTail : public Zm4ProcessorTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(CallEndTail, MoreThanFiftyWaitingSamplesAreWrittenFiftyAreDropped) {
    ZM4 zm4(Settings(), nullptr);
    // The recording starts with the 28000th sample of the call; the samples
    // after it wait for the once-a-second write, the idle ones that end the
    // call (49 before the counter reaches 0) included.
    Samples(zm4, 128, 49 + 27999);
    Samples(zm4, 128, 8000 + GetParam().waiting - 49);
    Samples(zm4, 0, 50);
    ASSERT_FALSE(zm4.InCall(0));
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].audio.size(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Table, CallEndTail, ::testing::Values(TailCase{50, 8000}, TailCase{51, 8051}));

// A ring as the recorder shows it, then the line at rest.
std::uint8_t RingThenRest(long n, long ringSamples) {
    if (n < ringSamples) return (n / 160) % 2 == 0 ? 225 : 30;
    return 128;
}

TEST_F(Zm4ProcessorTest, UnansweredRingIsReleased2000IdleSamplesAfterTheCounterEnds) {
    ZM4 zm4(Settings(), nullptr);
    // One ring of 1 s, 0.5 s at rest, then the caller hangs up.
    const long hangup = 8000 + 4000;
    Feed(zm4, hangup, [&](int line, long n) { return line == 0 ? RingThenRest(n, 8000) : std::uint8_t{0}; });
    EXPECT_EQ(zm4.analysis().RingCount(0), 1);
    EXPECT_EQ(Files(HttpFolder(), "iumberzm", 0).size(), 1u);
    // The counter never passes the hold of a ring burst.
    EXPECT_EQ(zm4.Activity(0), kZm4ActivityLimit);
    for (int i = 0; i < kZm4ActivityLimit; ++i) zm4.ProcessSample(0, 0);
    EXPECT_EQ(zm4.Activity(0), 0);
    EXPECT_TRUE(zm4.InCall(0));
    // An active sample in the wait starts it again.
    for (int i = 0; i < 1500; ++i) zm4.ProcessSample(0, 0);
    zm4.ProcessSample(128, 0);
    zm4.ProcessSample(0, 0);  // back to 0
    for (int i = 0; i < 1999; ++i) zm4.ProcessSample(0, 0);
    EXPECT_TRUE(zm4.InCall(0));
    EXPECT_TRUE(Files(HttpFolder(), "mumberzm", 0).empty());
    zm4.ProcessSample(0, 0);  // the 2000th idle sample after the one that brought the counter to 0
    EXPECT_FALSE(zm4.InCall(0));
    EXPECT_EQ(Files(HttpFolder(), "mumberzm", 0), std::vector<std::string>{std::string(1, '\0')});
    EXPECT_TRUE(TempFiles().empty());
}

// Answered, but put down 3.5 s after the quiet that followed the last ring,
// before the answer time: that call ends with its line, and the user who
// picks up a second later to dial out makes a call of its own (its digits,
// its recording from its 28000th sample), not the rest of the first one.
TEST_F(Zm4ProcessorTest, ACallEndingBeforeItsAnswerTimeDoesNotRunIntoTheNextCall) {
    const auto device = ParseDevice(
        "device KOLVEN_ZM400001 ZM4\n"
        "at 0.5 ring 1\nat 1.5 ringoff 1\nat 2.0 callerid 1 4951234567\nat 3.5 ring 1\nat 4.5 ringoff 1\n"
        "at 6.0 call 1 tone 440 -12\nat 8.0 hangup 1\n"
        "at 9.0 call 1 tone 600 -12\nat 9.5 dtmf 1 55\nat 20.0 hangup 1\nat 30 end\n");
    const Bytes line1 = LineStream(device, 1, 30.0);
    ZM4 zm4(Settings(), nullptr);
    Feed(zm4, static_cast<long>(line1.size()), [&](int line, long n) {
        return line == 0 ? line1[static_cast<std::size_t>(n)] : std::uint8_t{0};
    });
    EXPECT_EQ(Files(HttpFolder(), "iumberzm", 0).size(), 1u);
    // No answer for the first call, only its ring-end file; the second is an
    // outgoing one with its digits.
    EXPECT_EQ(Numbers(HttpFolder(), 1), (std::vector<std::string>{"o", "o5", "o55"}));
    EXPECT_EQ(Files(HttpFolder(), "mumberzm", 0).size(), 1u);
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u) << Log();
    EXPECT_EQ(recordings[0].line, 1);
    // The second call begins with its 50th active sample after the line came back.
    std::size_t back = 8 * 8000 + 4000;  // in the pause between the calls
    while (line1[back] <= kZm4IdleMax) ++back;
    const std::size_t from = back + 49 + 27999;
    ASSERT_LT(from, line1.size());
    EXPECT_TRUE(std::equal(recordings[0].audio.begin(), recordings[0].audio.end(),
                           line1.begin() + static_cast<std::ptrdiff_t>(from)));
    EXPECT_NEAR(static_cast<double>(recordings[0].audio.size()), 20.0 * 8000 - static_cast<double>(from), 60);
}

TEST_F(Zm4ProcessorTest, FrameByteFourIPlusKIsLineK) {
    ZM4 zm4(Settings(), nullptr);
    // Only line 3 (index 2) carries a signal.
    Feed(zm4, 40 * 2, [](int line, long) { return line == 2 ? std::uint8_t{128} : std::uint8_t{0}; });
    EXPECT_TRUE(zm4.InCall(2));
    for (int k : {0, 1, 3}) EXPECT_FALSE(zm4.InCall(k)) << k;
    EXPECT_EQ(zm4.analysis().SampleIndex(2), 80 - 49);
}

TEST_F(Zm4ProcessorTest, AShortFrameIsIgnored) {
    ZM4 zm4(Settings(), nullptr);
    const Bytes frame(159, 200);
    for (int i = 0; i < 10; ++i) zm4.ProcessFrame(frame);
    EXPECT_EQ(zm4.Activity(0), 0);
    EXPECT_FALSE(fs::exists(DataFolder() / (std::string("mon") + kZm4Id)));
}

TEST_F(Zm4ProcessorTest, TwoDevicesShareOneHeartbeatClock) {
    Zm4Settings other = Settings();
    other.deviceId = "KOLVEN_ZM400002";
    ZM4 a(Settings(), nullptr);
    ZM4 b(other, nullptr);
    const Bytes frame(160, 0);
    clock_.Advance(100000);  // well past any heartbeat written by another test
    a.ProcessFrame(frame);
    b.ProcessFrame(frame);
    EXPECT_TRUE(fs::exists(DataFolder() / (std::string("mon") + kZm4Id)));
    EXPECT_FALSE(fs::exists(DataFolder() / "monKOLVEN_ZM400002"));
    clock_.Advance(2001);
    b.ProcessFrame(frame);
    EXPECT_EQ(qv::test::ReadFileBytes(DataFolder() / "monKOLVEN_ZM400002"), std::string(1, '\x01'));
}

}  // namespace
}  // namespace qvservice::readers::test
