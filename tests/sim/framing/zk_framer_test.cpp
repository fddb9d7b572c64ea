// ZK framing: period layout, the scenario line to port and pair mapping,
// idle bytes and the FF rule, and a ZKX device answering a DeviceQuery.
#include "sim/framing/zk_framer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/device_sim.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"

namespace qvsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ZkFramer, PeriodIsOneGroupPerPortWithBothPairs) {
    std::array<ZkLineBytes, kZkLines> lines;
    for (int i = 0; i < kZkLines; ++i) lines[i] = {static_cast<std::uint8_t>(0x10 + i), static_cast<std::uint8_t>(0x20 + i)};
    lines[5].channel2 = 0xFF;  // never sent as data
    const ZkFrame f = BuildZkFrame(lines);
    const ZkFrame expected = {0xFF, 0, 0x10, 0x20, 0x11, 0x21, 0xFF, 1, 0x12, 0x22, 0x13, 0x23,
                              0xFF, 2, 0x14, 0x24, 0x15, 0xFE, 0xFF, 3, 0x16, 0x26, 0x17, 0x27};
    EXPECT_EQ(f, expected);
}

TEST(ZkFramer, ScenarioLinesMapToPortAndPair) {
    const std::pair<int, int> expected[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}, {4, 2}};
    for (int line = 1; line <= kZkLines; ++line)
        EXPECT_EQ(std::pair(ZkPortOfLine(line), ZkPairOfLine(line)), expected[line - 1]) << line;
}

Bytes Play(const std::string& text, double until, const Bytes& hostWrites = {}) {
    auto s = ParseScenario(text, "t.scn", ".");
    EXPECT_TRUE(s) << s.error().message;
    SimLog log;
    (void)log.OpenFile("/dev/null");
    const auto& d = s->devices.at(0);
    DeviceSim sim(d, std::move(*MakeFramer(d.kind, d.options)), log);
    if (!hostWrites.empty()) sim.HostWrote(hostWrites.data(), hostWrites.size(), 0);
    Bytes out;
    sim.Advance(until, out);
    return out;
}

TEST(ZkFramer, IdleLinesSendD5AndACallItsAudio) {
    const Bytes out = Play("device KOLVEN_ZK000001\nat 0 call 4 tone 1000 -6\nat 1 end\n", 0.01);
    ASSERT_EQ(out.size(), 80 * kZkFrameBytes);
    std::size_t active = 0;
    for (std::size_t p = 0; p < 80; ++p) {
        const std::uint8_t* f = &out[p * kZkFrameBytes];
        for (int port = 0; port < 4; ++port) {
            EXPECT_EQ(f[port * 6], 0xFF);
            EXPECT_EQ(f[port * 6 + 1], port);
            for (int k = 2; k < 6; ++k) {
                const std::uint8_t b = f[port * 6 + k];
                EXPECT_NE(b, 0xFF);
                const bool line4 = port == 1 && k >= 4;  // port 2, pair 2
                if (!line4) EXPECT_EQ(b, kZkIdleByte);
                else if (b != kZkIdleByte) ++active;
            }
        }
    }
    // 1000 Hz at 8000 samples a second: 2 of every 8 samples are exact zero
    // crossings, which encode as D5 as well.
    EXPECT_EQ(active, 2u * 80 * 6 / 8);
}

TEST(ZkFramer, ZkxAnswersTheQueryAndStreamsNothingOverUsbInNetworkMode) {
    const Bytes query = {6, 5, 4, 3, 2, 1, 'Q', 'U', 'E'};
    const Bytes usb = Play("device KOLVEN_ZK0X0001\nanswer 1 10.0.0.7\nat 1 end\n", 0.001, query);
    ASSERT_GE(usb.size(), 30u);
    EXPECT_EQ(Bytes(usb.begin(), usb.begin() + 3), (Bytes{'A', 'N', 'S'}));
    EXPECT_EQ(Bytes(usb.begin() + 9, usb.begin() + 13), (Bytes{10, 0, 0, 7}));
    EXPECT_EQ(usb[29], 1);
    EXPECT_EQ(usb.size(), 30u + 8 * kZkFrameBytes);

    const Bytes network = Play("device KOLVEN_ZK0X0001\nanswer 2 10.0.0.7\nat 1 end\n", 0.5, query);
    ASSERT_EQ(network.size(), 30u);
    EXPECT_EQ(network[29], 2);
    // A ZK answers nothing.
    EXPECT_EQ(Play("device KOLVEN_ZK000001\nat 1 end\n", 0.001, query).size(), 8 * kZkFrameBytes);
}

}  // namespace
}  // namespace qvsim
