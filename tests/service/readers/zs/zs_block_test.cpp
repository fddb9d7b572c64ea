// Marker scan of ZS blocks: line offset, framing quality, signal.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "service/capture/readers/zs/zs_block.h"

namespace qvservice::readers {
namespace {

using Block = std::array<std::uint8_t, kZsBlockBytes>;

// A block of 0x11 bytes with 0xFF at the given positions.
Block WithFf(std::vector<int> positions) {
    Block b;
    b.fill(0x11);
    for (int p : positions) b[static_cast<std::size_t>(p)] = 0xFF;
    return b;
}

TEST(ZsBlock, LineOffsetFollowsTheLastMarkerPair) {
    struct Case {
        std::vector<int> ffs;
        int offset;
    } cases[] = {
        {{0, 1}, 4},          // marker at the start: lines take bytes 4..63
        {{10, 11}, 14},       // marker inside: lines wrap to the block's start
        {{62, 63}, 2},        // marker at the end
        {{}, 3},              // no marker
        {{5}, 3},             // a single 0xFF is no marker
        {{0, 1, 40, 41}, 44}, // the later pair wins
        {{20, 21, 22}, 25},   // FF FF FF: the later pair wins
    };
    for (const auto& c : cases) {
        ZsSyncState sync;
        EXPECT_EQ(AnalyseZsBlock(WithFf(c.ffs), sync).lineOffset, c.offset) << "first FF " << (c.ffs.empty() ? -1 : c.ffs[0]);
    }
}

TEST(ZsBlock, LinesAreTakenCyclicallyFromTheMarker) {
    Block b = WithFf({60, 61});
    for (int i = 0; i < 64; ++i)
        if (i != 60 && i != 61) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    ZsSyncState sync;
    const int r = AnalyseZsBlock(b, sync).lineOffset;
    ASSERT_EQ(r, 64);  // 60 + 4: wraps to byte 0
    EXPECT_EQ(ZsLineByte(b, r, 0, 0), 0);
    EXPECT_EQ(ZsLineByte(b, r, 0, 1), 1);
    EXPECT_EQ(ZsLineByte(b, r, 29, 1), 59);
}

TEST(ZsBlock, SteadyMarkersAreGoodFramesAndMovedOrExtraOnesAreNot) {
    ZsSyncState sync;
    EXPECT_TRUE(AnalyseZsBlock(WithFf({8, 9}), sync).GoodFrame());  // first block: nothing to compare with
    EXPECT_TRUE(AnalyseZsBlock(WithFf({8, 9}), sync).GoodFrame());
    auto moved = AnalyseZsBlock(WithFf({7, 8}), sync);
    EXPECT_FALSE(moved.good);
    EXPECT_EQ(moved.lineOffset, 11);  // processed all the same
    EXPECT_TRUE(AnalyseZsBlock(WithFf({7, 8}), sync).GoodFrame());
    auto three = AnalyseZsBlock(WithFf({7, 8, 30}), sync);
    EXPECT_EQ(three.ffCount, 3);
    EXPECT_FALSE(three.GoodFrame());
    // The stray 0xFF moved the remembered last position: one more block pays.
    EXPECT_FALSE(AnalyseZsBlock(WithFf({7, 8}), sync).good);
    EXPECT_TRUE(AnalyseZsBlock(WithFf({7, 8}), sync).GoodFrame());
}

TEST(ZsBlock, MarkerAtTheEndIsComparedAsLastFf) {
    ZsSyncState sync;
    EXPECT_TRUE(AnalyseZsBlock(WithFf({62, 63}), sync).GoodFrame());
    EXPECT_TRUE(AnalyseZsBlock(WithFf({62, 63}), sync).GoodFrame());
    EXPECT_EQ(sync.firstFf, 62);
    EXPECT_EQ(sync.lastFf, 63);
}

TEST(ZsBlock, OnlyZeroBytesUpTo62AreSilent) {
    ZsSyncState sync;
    Block zero{};
    EXPECT_TRUE(AnalyseZsBlock(zero, sync).silent);
    zero[63] = 5;  // byte 63 is not looked at
    EXPECT_TRUE(AnalyseZsBlock(zero, sync).silent);
    zero[62] = 1;
    EXPECT_FALSE(AnalyseZsBlock(zero, sync).silent);
    Block ff;
    ff.fill(0xFF);
    EXPECT_FALSE(AnalyseZsBlock(ff, sync).silent);
}

}  // namespace
}  // namespace qvservice::readers
