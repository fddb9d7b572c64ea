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

}  // namespace
