// The simulated ZM4: its frames (marker, interleave, no marker inside the
// audio, idle lines), its 32-byte answer with the offset, parameter blocks
// taken into the answer, and the announcement frames it logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "sim/device_sim.h"
#include "sim/framing/zm4_framer.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Zm4Framer, NoLineSampleIsFfOr0aOrIdle) {
    for (int v = -32768; v <= 32767; ++v) {
        const std::uint8_t s = Zm4Sample(static_cast<std::int16_t>(v));
        ASSERT_NE(s, 0xFF) << v;
        ASSERT_NE(s, 0x0A) << v;
        ASSERT_GE(s, 9) << v;
    }
    EXPECT_EQ(Zm4Sample(0), 128);
}

TEST(Zm4Framer, FrameIsInterleavedAudioThenTheMarker) {
    std::array<std::array<std::uint8_t, kZm4FrameSamples>, 4> lines{};
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t i = 0; i < 40; ++i) lines[k][i] = static_cast<std::uint8_t>(20 + 10 * k + i);
    Bytes out;
    AppendZm4Frame(lines, out);
    ASSERT_EQ(out.size(), 165u);
    for (std::size_t i = 0; i < 40; ++i)
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(out[4 * i + k], 20 + 10 * k + i);
    EXPECT_EQ(Bytes(out.begin() + 160, out.end()), (Bytes{0x0A, 0xFF, 0x0A, 0xFF, 0x0A}));
}

class Zm4Device : public ::testing::Test {
protected:
    DeviceScenario Parse(const std::string& text) {
        auto s = ParseScenario(text, "t.scn", ".");
        EXPECT_TRUE(s) << s.error().message;
        return s ? s->devices.at(0) : DeviceScenario{};
    }
    std::string LogText() { return qv::test::ReadFileBytes(folder_.path() / "sim.log"); }
    qv::test::TempFolder folder_{"qv-zm4sim"};
};

TEST_F(Zm4Device, LinesIdleRingingAndInACall) {
    SimLog log;
    ASSERT_TRUE(log.OpenFile(folder_.path() / "sim.log"));
    DeviceSim sim(Parse("device KOLVEN_ZM400001\nat 0 ring 2\nat 0 call 3 silence\nat 1 end\n"),
                  std::make_unique<Zm4Framer>(), log);
    Bytes out;
    sim.Advance(0.5, out);
    ASSERT_EQ(out.size(), 100u * 165u);
    for (std::size_t f = 0; f < 100; ++f) {
        const std::size_t at = f * 165;
        for (std::size_t i = 0; i < 40; ++i) {
            EXPECT_EQ(out[at + 4 * i], 0);                                     // line 1 idle
            EXPECT_EQ(out[at + 4 * i + 1], ((f * 40 + i) / 160) % 2 ? 30 : 225);  // line 2 rings
            EXPECT_EQ(out[at + 4 * i + 2], 128);                               // line 3 in a call
        }
    }
}

TEST_F(Zm4Device, AnswersWith32BytesAndTakesParameterBlocks) {
    SimLog log;
    ASSERT_TRUE(log.OpenFile(folder_.path() / "sim.log"));
    DeviceSim sim(Parse("device KOLVEN_ZM400001\nanswer 1 192.168.0.30 01A000FF\nat 5 end\n"),
                  std::make_unique<Zm4Framer>(), log);
    const Bytes query{6, 5, 4, 3, 2, 1, 'Q', 'U', 'E'};
    sim.HostWrote(query.data(), query.size(), 0);
    Bytes out;
    sim.Advance(0.004, out);
    ASSERT_GE(out.size(), 35u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{'A', 'N', 'S'}));
    EXPECT_EQ(out[3 + 6], 192);
    EXPECT_EQ(out[3 + 26], 1);
    EXPECT_EQ(Bytes(out.begin() + 3 + 27, out.begin() + 3 + 32), (Bytes{0, 0x01, 0xA0, 0x00, 0xFF}));
    EXPECT_EQ(out.size(), 35u + 165u);

    Bytes block{6, 5, 4, 3, 2, 1, 'P', 'R', 'O'};
    for (int i = 9; i < 49; ++i) block.push_back(static_cast<std::uint8_t>(i));
    block[9 + 26] = 2;
    block[36] = 0xFF, block[37] = 0x12, block[38] = 0x34, block[39] = 0x56, block[40] = 0x78;
    sim.HostWrote(block.data(), block.size(), 0.01);
    sim.HostWrote(query.data(), query.size(), 0.01);
    out.clear();
    sim.Advance(0.02, out);
    ASSERT_EQ(out.size(), 35u);  // mode 2: no frames over USB
    EXPECT_EQ(Bytes(out.begin() + 3, out.end()), Bytes(block.begin() + 9, block.begin() + 41));
    EXPECT_NE(LogText().find("parameters taken, mode 2, offset 12 34 56 78"), std::string::npos) << LogText();
}

TEST_F(Zm4Device, LogsEachAnnouncementFrame) {
    SimLog log;
    ASSERT_TRUE(log.OpenFile(folder_.path() / "sim.log"));
    DeviceSim sim(Parse("device KOLVEN_ZM400001\nat 5 end\n"), std::make_unique<Zm4Framer>(), log);
    Bytes frames;
    for (std::uint8_t c : {std::uint8_t{254}, std::uint8_t{255}, std::uint8_t{0}}) {
        Bytes f{6, 5, 4, 3, 2, 1, 0x56, c, 0x05};
        f.resize(169, 0x80);
        frames.insert(frames.end(), f.begin(), f.end());
    }
    // Split anywhere, as a socket may deliver them.
    sim.HostWrote(frames.data(), 100, 0);
    sim.HostWrote(frames.data() + 100, frames.size() - 100, 0);
    const std::string text = LogText();
    EXPECT_NE(text.find("announcement counter 254 mask 5"), std::string::npos) << text;
    EXPECT_NE(text.find("announcement counter 255 mask 5"), std::string::npos);
    EXPECT_NE(text.find("announcement counter 0 mask 5"), std::string::npos);
}

}  // namespace
}  // namespace qvsim
