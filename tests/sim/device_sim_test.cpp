#include "sim/device_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/framing/framer.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "tests/support/install_root.h"

namespace {

using namespace qvsim;

// A DeviceQuery reaches the simulated ZSX in two writes, cut at every place
// (a stream socket may deliver it so): each time the answer, "ANS" and the
// 27 answer bytes, comes before the next frame; stray bytes before the query
// change nothing.
TEST(DeviceSim, AnswersAQueryWhateverWritesCarryIt) {
    auto scenario = ParseScenario("device KOLVEN_ZS0X0001 ZSX\nanswer 1 192.168.0.20\nat 1 end\n", "t.scn",
                                  qv::test::SourcePath("sim/scenarios"));
    ASSERT_TRUE(scenario) << scenario.error().message;
    const DeviceScenario& device = scenario->devices.front();
    SimLog log;
    ASSERT_TRUE(log.OpenFile("/dev/null"));
    const std::string query = std::string("\x01\x06\x05", 3) + std::string("\x06\x05\x04\x03\x02\x01QUE", 9);
    for (std::size_t cut = 0; cut <= query.size(); ++cut) {
        auto framer = MakeFramer(device.kind, device.options);
        ASSERT_TRUE(framer);
        DeviceSim sim(device, std::move(*framer), log);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(query.data());
        sim.HostWrote(bytes, cut, 0);
        sim.HostWrote(bytes + cut, query.size() - cut, 0);
        std::vector<std::uint8_t> out;
        sim.Advance(0.001, out);
        ASSERT_GE(out.size(), 30u) << "cut at " << cut;
        EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "ANS") << "cut at " << cut;
        EXPECT_TRUE(std::equal(device.answer.bytes.begin(), device.answer.bytes.end(), out.begin() + 3)) << "cut at " << cut;
    }
}

// A ZWN answers QUERY with its 241 answer bytes, takes a 53-byte write as
// answer bytes 0..40, and forwards the capture file's UDP packets in mode 1
// between separators, no faster than its link, the trailer behind each.
TEST(DeviceSim, ZwnAnswersTakesWritesAndForwardsOverUsb) {
    auto scenario = ParseScenario("device KOLVEN_ZWN00300\nanswer 1 10.1.2.3\nat 0.5 forward sip-call.pcap\nat 5 end\n",
                                  "t.scn", qv::test::SourcePath("sim/scenarios"));
    ASSERT_TRUE(scenario) << scenario.error().message;
    const DeviceScenario& device = scenario->devices.front();
    ASSERT_EQ(device.events.front().packets.size(), 203u);  // INVITE, 200 OK, 2 x 100 RTP, BYE
    SimLog log;
    ASSERT_TRUE(log.OpenFile("/dev/null"));
    auto framer = MakeFramer(device.kind, device.options);
    ASSERT_TRUE(framer);
    DeviceSim sim(device, std::move(*framer), log);

    const std::uint8_t query[13] = {0, 1, 2, 3, 4, 5, 6, 7, 'Q', 'U', 'E', 'R', 'Y'};
    sim.HostWrote(query, sizeof query, 0);
    std::vector<std::uint8_t> out;
    sim.Advance(0.0001, out);
    ASSERT_GE(out.size(), 3u + kZwnAnswerSize);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "ANS");
    const std::vector<std::uint8_t> head{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C, 10, 1, 2, 3};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), out.begin() + 3));
    EXPECT_EQ(out[3 + 20], 1);

    std::vector<std::uint8_t> write{0, 1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 45; ++i) write.push_back(static_cast<std::uint8_t>(0x80 + i));
    write[8 + 20] = 1;
    sim.HostWrote(write.data(), write.size(), 0);
    sim.HostWrote(query, sizeof query, 0);
    out.clear();
    sim.Advance(0.011, out);  // the answer comes at the next 10 ms period
    ASSERT_GE(out.size(), 3u + kZwnAnswerSize);
    EXPECT_TRUE(std::equal(write.begin() + 8, write.begin() + 49, out.begin() + 3));

    // Every packet of the file between separators, within the link's rate.
    out.clear();
    sim.Advance(1.5, out);  // the first second of forwarding
    const std::size_t firstSecond = out.size();
    EXPECT_LE(firstSecond, 46080u + 4096u);
    sim.Advance(5.0, out);
    const std::vector<std::uint8_t> sep{0x0A, 0xFF, 0x0A, 0xFF, 0x0A};
    std::vector<std::vector<std::uint8_t>> packets;
    for (auto at = out.begin();;) {
        auto next = std::search(at, out.end(), sep.begin(), sep.end());
        if (next == out.end()) break;
        packets.emplace_back(at, next);
        at = next + 5;
    }
    ASSERT_EQ(packets.size(), 1u + 203u);  // the cut packet first
    // Paced by the file's times: one second of its 2.3 s is well under all of it.
    EXPECT_LT(firstSecond * 10, out.size() * 6);
    EXPECT_EQ(packets[0], std::vector<std::uint8_t>(40, 0));
    const auto& rtp = packets[3];  // after INVITE and 200 OK
    ASSERT_EQ(rtp.size(), 2u + 8u + 172u + 8u);
    EXPECT_EQ(rtp[2] << 8 | rtp[3], 8000);
    EXPECT_EQ(rtp[4] << 8 | rtp[5], 8002);
    EXPECT_EQ(rtp[10], 0x80);
    EXPECT_EQ(std::vector<std::uint8_t>(rtp.end() - 8, rtp.end()), (std::vector<std::uint8_t>{10, 0, 0, 1, 10, 0, 0, 2}));
}

}  // namespace
