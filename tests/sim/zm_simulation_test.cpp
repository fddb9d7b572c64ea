// The simulated ZM recorder: its frames, the ring, the caller-ID and DTMF
// scenario lines, and which lines its status bytes list while a line rings,
// waits between rings, plays a burst or carries a call.
#include <gtest/gtest.h>

#include <vector>

#include "sim/device_sim.h"
#include "sim/framing/zm_framer.h"
#include "sim/line_signals.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"

namespace {

using namespace qvsim;
using Bytes = std::vector<std::uint8_t>;

TEST(ZmFramer, StatusBitsAndSamplesHighestLineFirst) {
    std::vector<std::int16_t> one(kZmFrameSamples, 256 * 10), four(kZmFrameSamples, -256 * 20);
    std::vector<LineFrame> lines(4);
    lines[0] = LineFrame{true, false, one, one};
    lines[3] = LineFrame{true, false, four, four};
    lines[2].ringing = true;
    lines[2].ringSample = 150;
    Bytes out;
    ZmFramer().AppendFrame(FrameInput{true, lines}, out);
    ASSERT_EQ(out.size(), 2u + 3 * kZmFrameSamples);
    EXPECT_EQ(out[0], 0xFE);
    EXPECT_EQ(out[1], 0x0D);
    EXPECT_EQ(out[2], 108);                  // line 4
    EXPECT_EQ(out[3], kZmRingHigh);          // line 3, ring sample 150
    EXPECT_EQ(out[4], 138);                  // line 1
    EXPECT_EQ(out[2 + 3 * 10 + 1], kZmRingLow);  // ring sample 160: the step down
    // A recorder without signal lists no line.
    out.clear();
    ZmFramer().AppendFrame(FrameInput{false, lines}, out);
    EXPECT_EQ(out, (Bytes{0xFE, 0x00}));
}

TEST(ZmFramer, NoSampleIsEverAMarker) {
    EXPECT_EQ(ZmSample(32767), kZmMaxSample);
    EXPECT_EQ(ZmSample(-32768), 0);
    EXPECT_EQ(ZmSample(0), 128);
    for (std::uint64_t n = 0; n < 1000; ++n) EXPECT_NE(ZmRingSample(n), 0xFE);
}

TEST(LineSignals, SpandspMakesTheBursts) {
    auto bell = CallerIdBurst("4951234567", "", CallerIdStandard::Bell202);
    ASSERT_TRUE(bell) << bell.error().message;
    // Channel seizure, mark and about 30 bytes at 1200 bit/s: well under a second.
    EXPECT_GT((*bell)->size(), 3000u);
    EXPECT_LT((*bell)->size(), 8000u);
    auto v23 = CallerIdBurst("4951234567", "IVANOV", CallerIdStandard::V23);
    ASSERT_TRUE(v23);
    EXPECT_NE(**bell, **v23);
    auto dtmf = DtmfDigits("123");
    ASSERT_TRUE(dtmf);
    EXPECT_EQ((*dtmf)->size(), 3u * 140 * 8);  // 70 ms tone and 70 ms pause per key
    EXPECT_FALSE(CallerIdBurst("49512x", "", CallerIdStandard::Bell202));
    EXPECT_FALSE(DtmfDigits("12E"));
}

TEST(Scenario, CallerIdAndDtmfLines) {
    auto s = ParseScenario(
        "device KOLVEN_ZM000001\n"
        "at 1 callerid 1 4951234567\n"
        "at 2 callerid 2 4951234567 IVANOV v23\n"
        "at 3 callerid 3 123 bell\n"
        "at 4 dtmf 4 12*#\n",
        "t.scn", ".");
    ASSERT_TRUE(s) << s.error().message;
    const auto& events = s->devices[0].events;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, EventType::CallerId);
    EXPECT_EQ(events[0].text, "4951234567 (Bell 202)");
    EXPECT_EQ(events[1].text, "4951234567 IVANOV (V.23)");
    EXPECT_EQ(events[3].type, EventType::Dtmf);
    for (const auto& e : events) ASSERT_TRUE(e.signal && !e.signal->empty());

    struct Case {
        const char* text;
        const char* message;
    } bad[] = {
        {"device KOLVEN_ZS000001\nat 1 dtmf 1 123\n", "dtmf applies to ZM and ZM4 devices only"},
        {"device KOLVEN_ZM000001\nat 1 callerid 5 123\n", "field 4 (line): '5': outside 1..4"},
        {"device KOLVEN_ZM000001\nat 1 callerid 1\n", "field 5 (number): missing"},
        {"device KOLVEN_ZM000001\nat 1 callerid 1 12a\n", "field 5 (caller id): '12a': a caller number is 1 to 20 digits"},
        {"device KOLVEN_ZM000001\nat 1 callerid 1 123 NAME fsk\n", "field 7 (standard): 'fsk': expected bell or v23"},
        {"device KOLVEN_ZM000001\nat 1 callerid 1 123 NAME v23 more\n", "field 8 (end of line): 'more'"},
        {"device KOLVEN_ZM000001\nat 1 dtmf 1 12x\n", "field 5 (keys): '12x'"},
        {"device KOLVEN_ZM000001\nat 1 dtmf 1 1 2\n", "field 6 (end of line): '2'"},
    };
    for (const auto& c : bad) {
        auto r = ParseScenario(c.text, "t.scn", ".");
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos)
            << "input: " << c.text << "\nmessage: " << r.error().message;
    }
}

// The status byte of each frame a scenario produces up to `seconds`.
std::vector<std::uint8_t> StatusBytes(const std::string& text, double seconds) {
    auto s = ParseScenario(text, "t.scn", ".");
    EXPECT_TRUE(s) << s.error().message;
    SimLog log;
    EXPECT_TRUE(log.OpenFile("/dev/null"));
    DeviceSim sim(s->devices[0], std::make_unique<ZmFramer>(), log);
    Bytes out;
    sim.Advance(seconds, out);
    std::vector<std::uint8_t> status;
    for (std::size_t at = 0; at + 1 < out.size();) {
        EXPECT_EQ(out[at], 0xFE);
        const std::uint8_t st = out[at + 1];
        status.push_back(st);
        at += 2 + static_cast<std::size_t>(kZmFrameSamples * __builtin_popcount(st));
    }
    return status;
}

TEST(ZmDevice, ARingingLineStaysBusyBetweenRingsUntilTheCallOrTheHangUp) {
    const auto status = StatusBytes(
        "device KOLVEN_ZM000001\n"
        "at 1 ring 1\n"
        "at 2 ringoff 1\n"
        "at 3 ring 1\n"
        "at 4 ringoff 1\n"
        "at 5 call 1 silence\n"
        "at 6 hangup 1\n"
        "at 7 ring 2\n"
        "at 8 ringoff 2\n"
        "at 9 hangup 2\n"
        "at 10 dtmf 3 1\n",
        11);
    auto at = [&](double t) { return status[static_cast<std::size_t>(t / 0.032)]; };
    EXPECT_EQ(at(0.5), 0);
    EXPECT_EQ(at(1.5), 1);
    EXPECT_EQ(at(2.5), 1);  // between the rings
    EXPECT_EQ(at(5.5), 1);  // the call
    EXPECT_EQ(at(6.5), 0);
    EXPECT_EQ(at(8.5), 2);
    EXPECT_EQ(at(9.5), 0);
    EXPECT_EQ(at(10.05), 4);  // while the key plays
    EXPECT_EQ(at(10.5), 0);
}

}  // namespace
