// The ZSX line processor: calls recorded alike from 480-byte chunks and from
// odd chunk sizes, a call set-up on the D-channel giving its exact
// DChannelFile, damaged stretches dropped with one log line, learning.
#include "service/capture/readers/zsx/zsx_processor.h"

#include <gtest/gtest.h>

#include <random>

#include "common/dchannel_file.h"
#include "sim/framing/dchannel_encoder.h"
#include "sim/framing/zsx_framer.h"
#include "tests/service/readers/e1_fixture.h"

namespace qvservice::readers::test {
namespace {

std::uint8_t Ch1(int frame, int line) {
    std::uint32_t x = static_cast<std::uint32_t>(frame) * 2654435761u ^ static_cast<std::uint32_t>(line) * 40503u;
    return static_cast<std::uint8_t>(0x60 + (x ^ x >> 15) % 0x90);
}
std::uint8_t Ch2(int frame, int line) { return static_cast<std::uint8_t>(Ch1(frame + 7, line) - 0x50); }

struct CallSpan {
    int line, from, to;
};

// `frames` ZSX frames with the calls on their lines and the D-channel bytes
// of both encoders, closed by a final marker.
Bytes ZsxStream(int frames, const std::vector<CallSpan>& calls, qvsim::HdlcTimeslotEncoder* d1 = nullptr) {
    Bytes s;
    qvsim::HdlcTimeslotEncoder idle;
    for (int n = 0; n < frames; ++n) {
        std::array<qvsim::ZsLinePair, qvsim::kZsLines> pairs;
        for (auto& p : pairs) p = {0x54, 0x54};
        for (const auto& c : calls)
            if (n >= c.from && n < c.to) pairs[static_cast<std::size_t>(c.line - 1)] = {Ch1(n, c.line), Ch2(n, c.line)};
        auto f = qvsim::BuildZsxFrame(pairs, d1 ? d1->NextByte() : idle.NextByte(), idle.NextByte());
        s.insert(s.end(), f.begin(), f.end());
    }
    s.insert(s.end(), {0xFF, 0xFF});
    return s;
}

class ZsxProcessorTest : public E1Test {
protected:
    ZsxProcessorTest() : E1Test("KOLVEN_ZS0X0001") {}

    ZsxSettings Settings() { return ZsxSettings{deviceId_, DataFolder(), ServiceFolder(), &handOver_, &clock_}; }

    // Feeds the stream in chunks of the sizes given, cyclically.
    static void Feed(ZSX& zsx, const Bytes& stream, const std::vector<std::size_t>& sizes) {
        std::size_t at = 0;
        for (std::size_t i = 0; at < stream.size(); ++i) {
            const std::size_t n = std::min(sizes[i % sizes.size()], stream.size() - at);
            zsx.ProcessBlock(std::span<const std::uint8_t>(stream.data() + at, n));
            at += n;
        }
    }
};

TEST_F(ZsxProcessorTest, CallsAreRecordedAlikeFrom480ByteChunksAndOddChunkSizes) {
    Configure({2, 17, 30});
    const std::vector<CallSpan> calls{{2, 4000, 20000}, {17, 9000, 30000}, {30, 100, 12000}};
    const Bytes stream = ZsxStream(42000, calls);
    std::map<int, std::vector<Bytes>> first;
    for (const auto& sizes : std::vector<std::vector<std::size_t>>{{480}, {1}, {61, 63, 7, 1000}, {62, 64, 3}}) {
        for (const auto& e : fs::directory_iterator(TempData())) fs::remove(e.path());
        {
            ZSX zsx(Settings());
            Feed(zsx, stream, sizes);
        }
        auto recordings = Recordings();
        ASSERT_EQ(recordings.size(), 3u) << "chunks of " << sizes[0];
        for (const auto& c : calls) {
            ASSERT_EQ(recordings[c.line].size(), 1u);
            const Bytes& audio = recordings[c.line][0];
            // From the 33rd active frame to the call's end, then the idle
            // frames up to the end of the stream (the end comes after 8125).
            Bytes expected;
            for (int n = c.from + 32; n < std::min(c.to + 8124, 42000); ++n) {
                expected.push_back(n < c.to ? Ch1(n, c.line) : 0x54);
                expected.push_back(n < c.to ? Ch2(n, c.line) : 0x54);
            }
            EXPECT_TRUE(audio == expected) << "line " << c.line << " chunks of " << sizes[0] << ": " << audio.size()
                                           << " bytes, expected " << expected.size();
        }
        if (first.empty()) first = recordings;
        EXPECT_EQ(recordings, first);
    }
}

TEST_F(ZsxProcessorTest, ASetupOnTheDChannelGivesTheExactDChannelFile) {
    Configure({5});
    qvsim::HdlcTimeslotEncoder d1;
    const qvsim::SetupMessage setup{7, 5, "4951234567", "2201"};
    d1.QueueFlags(100);  // the idle D-channel before the call
    d1.QueueFrame(qvsim::BuildLapdFrame(qvsim::BuildQ931Setup(setup)));
    {
        ZSX zsx(Settings());
        Feed(zsx, ZsxStream(2000, {}, &d1), {480});
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(ServiceFolder())) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.substr(0, 18), "dch" + deviceId_);
    auto parsed = qv::ParseDChannelFileName(name);
    ASSERT_TRUE(parsed);
    std::string expected(1, '\x05');
    expected += "2201" + std::string(46, ' ') + "4951234567" + std::string(40, ' ');
    EXPECT_EQ(qv::test::ReadFileBytes(files[0]), expected);
}

TEST_F(ZsxProcessorTest, DChannelFilesTakeTheSharedCounterAndWrapAfter99) {
    Configure({1});
    qvsim::HdlcTimeslotEncoder d1;
    for (int i = 0; i < 101; ++i) {
        d1.QueueFlags(30);  // an idle run before each set-up
        d1.QueueFrame(qvsim::BuildLapdFrame(qvsim::BuildQ931Setup({1, 1, "11", std::to_string(100 + i)})));
    }
    std::set<std::string> names;
    {
        ZSX zsx(Settings());
        Feed(zsx, ZsxStream(101 * 70 + 1000, {}, &d1), {480});
    }
    for (const auto& e : fs::directory_iterator(ServiceFolder())) names.insert(e.path().filename().string());
    EXPECT_EQ(names.size(), 100u);  // 101 reports, counter values 0..99: one name reused
}

TEST_F(ZsxProcessorTest, DamagedStretchesAreDroppedWithOneLogLineAndTheCallGoesOn) {
    Configure({3});
    Bytes stream = ZsxStream(30000, {{3, 0, 29000}});
    std::mt19937 rng(3);
    int damaged = 0;
    for (int n = 25000; n > 10000; n -= 1500) {  // a dropped or an inserted byte every 1500 frames
        const auto at = stream.begin() + 64 * n + 10 + static_cast<int>(rng() % 40);
        if (n % 2) stream.erase(at);
        else stream.insert(at, 0x33);
        ++damaged;
    }
    ZSX zsx(Settings());
    Feed(zsx, stream, {480});
    EXPECT_EQ(zsx.droppedFrames(), static_cast<std::uint64_t>(damaged));
    EXPECT_EQ(Count(Log(), "повреждённый кадр"), static_cast<std::size_t>(damaged));
    EXPECT_TRUE(zsx.recorder().IsRecording(3));
    zsx.FinishAll();
    auto recordings = Recordings();
    ASSERT_EQ(recordings[3].size(), 1u);
    EXPECT_EQ(recordings[3][0].size(), 2u * (30000 - 32 - damaged));  // only the damaged frames are missing
}

TEST_F(ZsxProcessorTest, GarbageOnlyStreamLogsOnceAndRecordsNothing) {
    Configure({1});
    std::mt19937 rng(11);
    Bytes junk(200000);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    ZSX zsx(Settings());
    Feed(zsx, junk, {480});
    EXPECT_LE(Count(Log(), "повреждённый кадр"), 1u);
    EXPECT_FALSE(zsx.recorder().IsRecording(1));
}

TEST_F(ZsxProcessorTest, LearningTakes8000FramesAndWritesTheWinner) {
    Configure({1, 2}, 0, 0);
    WriteSlot([](qv::DeviceSlotFile& f) { ASSERT_TRUE(f.WriteByte(0, qv::SlotField::LearnRequest, 0, '+')); });
    ZSX zsx(Settings());
    Bytes s = ZsxStream(8000, {{1, 0, 100000}});
    s.resize(s.size() - 2);  // frame 7999 is not closed yet
    Feed(zsx, s, {480});
    EXPECT_FALSE(fs::exists(IdlePatternFilePath(DataFolder(), deviceId_)));
    Feed(zsx, Bytes{0xFF, 0xFF}, {2});
    EXPECT_EQ(qv::test::ReadFileBytes(IdlePatternFilePath(DataFolder(), deviceId_)), "\x54\x54");
    EXPECT_EQ(SlotByte(qv::SlotField::LearnRequest), '-');
}

TEST_F(ZsxProcessorTest, ZeroBlocksClearTheLineSignalAndAllFfBlocksDoNot) {
    Configure({1});
    ZSX zsx(Settings());
    Feed(zsx, ZsxStream(10, {}), {480});
    EXPECT_EQ(SlotByte(qv::SlotField::LineSignal), '+');
    zsx.ProcessBlock(Bytes(480, 0));
    EXPECT_EQ(SlotByte(qv::SlotField::LineSignal), '-');
    zsx.ProcessBlock(Bytes(480, 0xFF));
    EXPECT_EQ(SlotByte(qv::SlotField::LineSignal), '+');
}

}  // namespace
}  // namespace qvservice::readers::test
