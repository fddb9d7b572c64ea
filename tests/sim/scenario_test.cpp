#include "sim/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/install_root.h"

namespace {

using namespace qvsim;

TEST(Scenario, ParsesDevicesEventsAndSources) {
    auto s = ParseScenario(
        "# comment\n"
        "device KOLVEN_ZS000001\n"
        "idle 54 d5\n"
        "at 0.5 call 30 tone 440 -6 silence   # trailing comment\n"
        "at 1 slip 3\n"
        "at 1 signal off\n"
        "at 2 unplug\n"
        "at 3 replug\n"
        "at 4 hangup 30\n"
        "device ODDSERIAL none\n"
        "at 5 end\n",
        "t.scn", qv::test::SourcePath("sim/scenarios"));
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_EQ(s->devices.size(), 2u);
    const auto& zs = s->devices[0];
    EXPECT_EQ(zs.kind, Kind::ZS);
    EXPECT_EQ(zs.options.idle1, 0x54);
    EXPECT_EQ(zs.options.idle2, 0xD5);
    ASSERT_EQ(zs.events.size(), 6u);
    EXPECT_EQ(zs.events[0].type, EventType::Call);
    EXPECT_EQ(zs.events[0].line, 30);
    EXPECT_EQ(zs.events[0].channel1.type, AudioSource::Type::Tone);
    EXPECT_EQ(zs.events[0].channel1.dbfs, -6);
    EXPECT_EQ(zs.events[0].channel2.type, AudioSource::Type::Silence);
    EXPECT_EQ(zs.events[1].count, 3);
    EXPECT_EQ(s->devices[1].kind, Kind::None);
    EXPECT_EQ(ScenarioEnd(*s), 5.0);
}

// A Z1W is named by its DeviceId (kind letter '1'); its settings carry
// "Z1WK" and its device number as hardware address and the scenario's IPv4
// address; `answer none` makes it silent.
TEST(Scenario, Z1wDevices) {
    auto s = ParseScenario("device KOLVEN_Z1WK0300\nanswer 2 10.0.0.7\nat 1 unplug\nat 2 replug\n"
                           "device KOLVEN_Z1WK0005\nanswer none\n",
                           "t.scn", ".");
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_EQ(s->devices.size(), 2u);
    const auto& z1w = s->devices[0];
    EXPECT_EQ(z1w.kind, Kind::Z1W);
    EXPECT_FALSE(OnUsb(z1w.kind));
    EXPECT_TRUE(z1w.answer.answers);
    const std::vector<std::uint8_t> head{'Z', '1', 'W', 'K', 0x01, 0x2C, 10, 0, 0, 7};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), z1w.z1wSettings.begin()));
    EXPECT_EQ(z1w.z1wSettings[20], 2);
    EXPECT_EQ(z1w.events.size(), 2u);
    EXPECT_FALSE(s->devices[1].answer.answers);
    EXPECT_EQ(s->devices[1].z1wSettings[5], 5);
    EXPECT_EQ(s->devices[1].z1wSettings[9], 40);  // 192.168.0.40 by default
}

TEST(Scenario, WavSourcesLoadRelativeToTheScenario) {
    auto s = ParseScenario("device KOLVEN_ZS000001\nat 0 call 1 wav voice-snippet.wav\n", "t.scn",
                           qv::test::SourcePath("sim/scenarios"));
    ASSERT_TRUE(s) << s.error().message;
    const auto& source = s->devices[0].events[0].channel1;
    ASSERT_EQ(source.type, AudioSource::Type::Wav);
    EXPECT_EQ(source.samples->size(), 8000u);
}

TEST(Scenario, BadInputNamesTheLineAndTheField) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "no device declared"},
        {"at 1 call 1 tone 440\n", "t.scn:1: 'at' before the first device line"},
        {"device KOLVEN_ZS000001\nat 1 call 31 tone 440\n", "t.scn:2: field 4 (line): '31': outside 1..30"},
        {"device KOLVEN_ZS000001\nat x call 1 tone 440\n", "t.scn:2: field 2 (time): 'x': not a number"},
        {"device KOLVEN_ZS000001\nat 2 end\nat 1 end\n", "t.scn:3: field 2 (time): '1': earlier than"},
        {"device KOLVEN_ZS000001\nat 1 call 1 beep\n", "t.scn:2: field 5 (audio): 'beep'"},
        {"device KOLVEN_ZS000001\nat 1 call 1 tone\n", "field 6 (tone frequency): missing"},
        {"device KOLVEN_ZS000001\nat 1 call 1 wav nothere.wav\n", "field 6 (wav file): 'nothere.wav': wav"},
        {"device KOLVEN_ZS000001\nat 1 ring 1\n", "lines of a ZS do not ring"},
        {"device KOLVEN_ZS000001\nat 1 hangup 1 extra\n", "field 5 (end of line): 'extra': unexpected extra field"},
        {"device KOLVEN_ZS000001\nat 1 dance\n", "field 3 (event): 'dance'"},
        {"device KOLVEN_ZS000001\nidle FF 54\n", "idle bytes cannot be FF"},
        {"device KOLVEN_ZS000001\nidle 5\n", "idle takes two hex bytes"},
        {"device KOLVEN_ZS000001\ndevice KOLVEN_ZS000001\n", "t.scn:2: field 2 (serial): 'KOLVEN_ZS000001': device already declared at t.scn:1"},
        {"device SHORT\n", "t.scn:1: field 2 (kind): 'SHORT': 'SHORT' is not a Kolven DeviceId"},
        {"device X1 ZQ\n", "field 3 (kind): 'ZQ'"},
        {"device KOLVEN_ZWN00300\nanswer 3 10.0.0.1\n", "a ZWN works in mode 1 (USB) or 2 (Ethernet)"},
        {"device KOLVEN_ZWN00300\nat 1 forward nothere.pcap\n", "field 4 (capture file)"},
        {"device KOLVEN_ZWN00300\nat 1 forward\n", "field 4 (capture file): missing"},
        {"device KOLVEN_ZK000001\nat 1 forward a.pcap\n", "forward applies to ZWN devices only"},
        {"device KOLVEN_ZK000001\nat 1 call 9 tone 440\n", "t.scn:2: field 4 (line): '9': outside 1..8"},
        {"device KOLVEN_ZK000001\nanswer 2 10.0.0.1\n", "answer applies to ZSX, ZKX, ZM4, ZWN and Z1W devices only"},
        {"device KOLVEN_Z1WK0005\nanswer 1 10.0.0.1\n", "field 2 (mode): '1': a Z1W works in mode 2 (Ethernet) only"},
        {"device KOLVEN_Z1WK0005\nat 1 call 1 tone 400\n", "a device of kind Z1W has no lines"},
        {"device KOLVEN_Z1WK0005\nat 1 forward sip-call.pcap\n", "forward applies to ZWN devices only"},
        {"device KOLVEN_ZM400001\nanswer 1 10.0.0.1 01A000F\n", "field 4 (offset): '01A000F': expected 8 hexadecimal digits"},
        {"device KOLVEN_ZS0X0001\nanswer 1 10.0.0.1 01A000FF\n", "answer takes a mode (1..3) and an IPv4 address, or none"},
        {"device X1 none\nat 1 call 1 tone 400\n", "a device of kind none has no lines"},
        {"device a/b ZS\n", "not usable as a socket name"},
        {"device KOLVEN_ZS000001\nbogus\n", "field 1 (keyword): 'bogus'"},
    };
    for (const auto& c : cases) {
        auto s = ParseScenario(c.text, "t.scn", ".");
        ASSERT_FALSE(s) << c.text;
        EXPECT_NE(s.error().message.find(c.message), std::string::npos)
            << "input: " << c.text << "\nmessage: " << s.error().message;
    }
}

}  // namespace
