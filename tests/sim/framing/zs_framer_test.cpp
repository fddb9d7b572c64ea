#include "sim/framing/zs_framer.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/framing/alaw.h"

namespace {

using namespace qvsim;

TEST(Alaw, KnownCodes) {
    struct Case {
        std::int16_t linear;
        std::uint8_t alaw;
    } cases[] = {{0, 0xD5}, {-1, 0x55}, {8, 0xD5}, {16, 0xD4}, {32767, 0xAA}, {-32768, 0x2A}, {1000, 0xFA}};
    for (const auto& c : cases) EXPECT_EQ(LinearToAlaw(c.linear), c.alaw) << c.linear;
}

TEST(ZsFrame, MarkerFurtherBytesAndLinesInOrder) {
    std::array<ZsLinePair, kZsLines> lines;
    for (int l = 0; l < kZsLines; ++l) lines[l] = {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(0x80 + l)};
    lines[7] = {0xFF, 0xFF};  // never sent inside a frame
    ZsFrame f = BuildZsFrame(lines, 0x11, 0xFF);
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xFF);
    EXPECT_EQ(f[2], 0x11);
    EXPECT_EQ(f[3], 0xFE);
    for (int l = 0; l < kZsLines; ++l) {
        if (l == 7) continue;
        EXPECT_EQ(f[4 + 2 * l], l) << "line " << l + 1;
        EXPECT_EQ(f[5 + 2 * l], 0x80 + l) << "line " << l + 1;
    }
    EXPECT_EQ(f[4 + 14], 0xFE);
    EXPECT_EQ(f[5 + 14], 0xFE);
    EXPECT_EQ(std::count(f.begin(), f.end(), 0xFF), 2) << "only the marker is FF";
}

TEST(ZsFramer, IdleLinesCarryTheIdlePatternAndCallsTheirAudio) {
    ZsFramer framer(0x54, 0x55);
    std::vector<std::int16_t> c1{1000}, c2{-32768};
    std::vector<LineFrame> lines(kZsLines);
    lines[4] = LineFrame{true, false, c1, c2};
    std::vector<std::uint8_t> out;
    framer.AppendFrame(FrameInput{true, lines}, out);
    ASSERT_EQ(out.size(), kZsFrameBytes);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    for (int l = 0; l < kZsLines; ++l) {
        const std::uint8_t a = out[4 + 2 * l], b = out[5 + 2 * l];
        if (l == 4) {
            EXPECT_EQ(a, 0xFA);
            EXPECT_EQ(b, 0x2A);
        } else {
            EXPECT_EQ(a, 0x54) << "line " << l + 1;
            EXPECT_EQ(b, 0x55) << "line " << l + 1;
        }
    }
    out.clear();
    framer.AppendFrame(FrameInput{false, lines}, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(kZsFrameBytes, 0)) << "no signal: zero bytes only";
}

}  // namespace
