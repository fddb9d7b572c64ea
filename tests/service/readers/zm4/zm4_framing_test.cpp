// The ZM4 frame sync over 165-byte reads: the first marker only
// synchronises, a frame is taken only with its marker exactly 160 bytes on,
// marker look-alikes in the audio stay audio, short reads are not the sync's
// business (the reader drops them), and any split of the stream gives the
// same frames.
#include "service/capture/readers/zm4/zm4_framing.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvservice::readers {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Frames {
    std::vector<Bytes> got;
    void Frame(std::span<const std::uint8_t> f) { got.emplace_back(f.begin(), f.end()); }
};

Bytes Audio(std::uint8_t seed, std::size_t n = kZm4FrameBytes) {
    Bytes a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(static_cast<std::uint8_t>(0x20 + (seed * 7 + i) % 0x80));
    return a;
}
Bytes Marker() { return Bytes(kZm4Marker.begin(), kZm4Marker.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Frames Sync(const Bytes& stream, std::size_t readSize = kZm4ReadBytes) {
    Frames f;
    Zm4SyncState st;
    for (std::size_t at = 0; at < stream.size(); at += readSize)
        SyncZm4Bytes(std::span(stream).subspan(at, std::min(readSize, stream.size() - at)), st, f);
    return f;
}

TEST(Zm4Sync, FirstReadEndingInAMarkerOnlySynchronises) {
    const Bytes stream = Cat({Audio(9, 160), Marker(), Audio(1), Marker(), Audio(2), Marker()});
    const Frames f = Sync(stream);
    ASSERT_EQ(f.got.size(), 2u);
    EXPECT_EQ(f.got[0], Audio(1));
    EXPECT_EQ(f.got[1], Audio(2));
}

TEST(Zm4Sync, AlignedFramesGiveOneFramePerReadAfterTheFirst) {
    Bytes stream;
    for (int k = 0; k < 10; ++k) stream = Cat({stream, Audio(static_cast<std::uint8_t>(k)), Marker()});
    const Frames f = Sync(stream);
    ASSERT_EQ(f.got.size(), 9u);
    for (int k = 1; k < 10; ++k) EXPECT_EQ(f.got[static_cast<std::size_t>(k - 1)], Audio(static_cast<std::uint8_t>(k)));
}

struct LengthCase {
    std::size_t audioBytes;
    bool taken;
};
class FrameLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FrameLength, OnlyAMarkerAt160TakesTheFrame) {
    const Bytes stream = Cat({Marker(), Audio(3, GetParam().audioBytes), Marker(), Audio(4), Marker()});
    const Frames f = Sync(stream);
    // The frame after the odd one is always taken: the sync recovers at once.
    ASSERT_EQ(f.got.size(), GetParam().taken ? 2u : 1u);
    EXPECT_EQ(f.got.back(), Audio(4));
    if (GetParam().taken) {
        EXPECT_EQ(f.got[0], Audio(3));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameLength,
                         ::testing::Values(LengthCase{159, false}, LengthCase{160, true}, LengthCase{161, false},
                                           LengthCase{320, false}, LengthCase{0, false}));

class LookAlike : public ::testing::TestWithParam<Bytes> {};

TEST_P(LookAlike, MarkerPrefixesInTheAudioStayAudio) {
    Bytes audio = Audio(5);
    const Bytes& prefix = GetParam();
    std::copy(prefix.begin(), prefix.end(), audio.begin() + 50);  // followed by an ordinary byte
    const Bytes stream = Cat({Marker(), audio, Marker(), Audio(6), Marker()});
    const Frames f = Sync(stream);
    ASSERT_EQ(f.got.size(), 2u);
    EXPECT_EQ(f.got[0], audio);
    EXPECT_EQ(f.got[1], Audio(6));
}

INSTANTIATE_TEST_SUITE_P(Table, LookAlike,
                         ::testing::Values(Bytes{0x0A}, Bytes{0x0A, 0xFF}, Bytes{0x0A, 0xFF, 0x0A},
                                           Bytes{0x0A, 0xFF, 0x0A, 0xFF}));

TEST(Zm4Sync, LookAlikeAtTheFrameEndMakesTheFrameTooLong) {
    // 0A FF 0A at 158..160 leaves no room: the frame is not taken, the next one is.
    Bytes audio = Audio(7, 158);
    audio.insert(audio.end(), {0x0A, 0xFF, 0x0A, 0x33});
    const Bytes stream = Cat({Marker(), audio, Marker(), Audio(8), Marker()});
    const Frames f = Sync(stream);
    ASSERT_EQ(f.got.size(), 1u);
    EXPECT_EQ(f.got[0], Audio(8));
}

TEST(Zm4Sync, AnySplitOfTheStreamGivesTheSameFrames) {
    Bytes stream = Marker();
    for (int k = 0; k < 20; ++k) stream = Cat({stream, Audio(static_cast<std::uint8_t>(k)), Marker()});
    const Frames whole = Sync(stream, stream.size());
    ASSERT_EQ(whole.got.size(), 20u);
    for (std::size_t split : {1u, 7u, 164u, 166u, 1000u}) EXPECT_EQ(Sync(stream, split).got, whole.got) << split;
}

TEST(Zm4Sync, AShortReadDroppedByTheReaderLosesOnlyItsFrames) {
    // The reader drops a read of 164 bytes whole: the frame it cut is not
    // taken (the marker comes too early), the frames after it are.
    Bytes stream = Marker();
    for (int k = 0; k < 4; ++k) stream = Cat({stream, Audio(static_cast<std::uint8_t>(k)), Marker()});
    Frames f;
    Zm4SyncState st;
    std::size_t at = 0;
    auto read = [&](std::size_t n) {
        SyncZm4Bytes(std::span(stream).subspan(at, n), st, f);
        at += n;
    };
    read(165);
    at += 164;  // dropped
    read(stream.size() - at);
    ASSERT_EQ(f.got.size(), 2u);
    EXPECT_EQ(f.got[0], Audio(2));
    EXPECT_EQ(f.got[1], Audio(3));
}

}  // namespace
}  // namespace qvservice::readers
