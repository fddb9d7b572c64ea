// ZSX frame synchronisation under any chunking and damaged streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "service/capture/readers/zsx/zsx_framing.h"

namespace qvservice::readers {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Frame n: 62 bytes n, n+1, ... (0xFF replaced by 0xFE), behind its marker.
Bytes Frame(int n) {
    Bytes f{0xFF, 0xFF};
    for (int i = 0; i < 62; ++i) {
        const auto b = static_cast<std::uint8_t>(n + i);
        f.push_back(b == 0xFF ? 0xFE : b);
    }
    return f;
}

struct Outcome {
    std::vector<Bytes> frames;
    std::vector<int> dropped;
};

Outcome Parse(const Bytes& stream, std::size_t chunk) {
    ZsxFramingState state;
    Outcome out;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        std::span<const std::uint8_t> rest(stream.data() + at, std::min(chunk, stream.size() - at));
        while (!rest.empty()) {
            auto r = ParseZsxFrame(rest, state);
            EXPECT_LE(r.consumed, rest.size());
            EXPECT_GT(r.consumed, 0u);
            rest = rest.subspan(r.consumed);
            if (r.status == ZsxParse::Frame) out.frames.emplace_back(state.frame.begin(), state.frame.end());
            if (r.status == ZsxParse::Dropped) out.dropped.push_back(r.stretch);
        }
    }
    return out;
}

Bytes Stream(int frames) {
    Bytes s;
    for (int n = 0; n < frames; ++n) {
        Bytes f = Frame(n);
        s.insert(s.end(), f.begin(), f.end());
    }
    s.push_back(0xFF);
    s.push_back(0xFF);  // closes the last frame
    return s;
}

TEST(ZsxFraming, EveryChunkSizeGivesTheSameFrames) {
    const Bytes stream = Stream(40);
    const Outcome whole = Parse(stream, stream.size());
    ASSERT_EQ(whole.frames.size(), 40u);
    EXPECT_TRUE(whole.dropped.empty());
    for (std::size_t chunk : {1u, 2u, 7u, 61u, 62u, 63u, 64u, 480u, 1000u}) {
        const Outcome o = Parse(stream, chunk);
        EXPECT_EQ(o.frames, whole.frames) << "chunk " << chunk;
        EXPECT_TRUE(o.dropped.empty()) << "chunk " << chunk;
    }
    const Bytes third = Frame(3);
    EXPECT_EQ(whole.frames[3], Bytes(third.begin() + 2, third.end()));
}

TEST(ZsxFraming, StretchesOf61Or63BytesAreDroppedAndTheNextMarkerResynchronises) {
    Bytes s = Stream(6);
    s.erase(s.begin() + 64 * 1 + 10);             // frame 1 loses a byte
    s.insert(s.begin() + 64 * 3 + 20 - 1, 0x33);  // frame 3 gains one
    const Outcome o = Parse(s, 480);
    EXPECT_EQ(o.dropped, (std::vector<int>{61, 63}));
    ASSERT_EQ(o.frames.size(), 4u);
    EXPECT_EQ(o.frames[0][0], 0);
    EXPECT_EQ(o.frames[1][0], 2);
    EXPECT_EQ(o.frames[2][0], 4);
}

TEST(ZsxFraming, ALoneFfIsDataAndBytesBeforeTheFirstMarkerAreNoDamage) {
    Bytes s{0x01, 0x02, 0x03};  // the stream's start, mid-frame
    Bytes f = Frame(0);
    f[10] = 0xFF;  // a lone 0xFF inside the frame
    s.insert(s.end(), f.begin(), f.end());
    s.insert(s.end(), {0xFF, 0xFF});
    const Outcome o = Parse(s, 5);
    EXPECT_TRUE(o.dropped.empty());
    ASSERT_EQ(o.frames.size(), 1u);
    EXPECT_EQ(o.frames[0][8], 0xFF);
    EXPECT_EQ(o.frames[0][9], 9);
}

TEST(ZsxFraming, AStreamWithoutMarkersNeverOverflowsThePosition) {
    ZsxFramingState state;
    Bytes junk(100000, 0x42);
    for (int i = 0; i < 100; ++i) ParseZsxFrame(junk, state);
    EXPECT_EQ(state.position, 63);
    const Bytes marker{0xFF, 0xFF};
    auto r = ParseZsxFrame(marker, state);
    EXPECT_EQ(r.status, ZsxParse::Incomplete);  // first marker of the stream: no damage reported
    Bytes more = Stream(2);
    const Outcome o = Parse(more, 17);
    EXPECT_EQ(o.frames.size(), 2u);
}

TEST(ZsxFraming, DroppedAndInsertedBytesCostOnlyTheFramesTheyHit) {
    std::mt19937 rng(7);
    Bytes s;
    std::vector<Bytes> intact;
    for (int n = 0; n < 300; ++n) {
        Bytes f = Frame(n);
        if (n % 10 == 5) {
            f.erase(f.begin() + 2 + static_cast<int>(rng() % 62));  // a dropped byte
        } else if (n % 10 == 7) {
            f.insert(f.begin() + 2 + static_cast<int>(rng() % 62), static_cast<std::uint8_t>(rng() % 0xFF));
        } else {
            intact.emplace_back(f.begin() + 2, f.end());
        }
        s.insert(s.end(), f.begin(), f.end());
    }
    s.insert(s.end(), {0xFF, 0xFF});
    const Outcome o = Parse(s, 480);
    EXPECT_EQ(o.frames, intact);
    EXPECT_EQ(o.dropped.size(), 60u);
}

}  // namespace
}  // namespace qvservice::readers
