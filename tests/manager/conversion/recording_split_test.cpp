#include "manager/conversion/recording_split.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/manager/conversion/audio_fixtures.h"

namespace qvmanager {
namespace {

using qv::test::ReadFileBytes;
using qv::test::WriteFileBytes;
using qvtest::TempFolder;

// Times are local; pin the zone so day boundaries are the same everywhere.
class RecordingSplit : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    static std::time_t At(int day, int h, int m, int s) { return ToTime({day, 3, 2024, h, m, s}); }
};

const std::string kZsRaw = "021.03.2024 10 00 00 KOLVEN_S0000123 - 5.wav";
const std::string kZmRaw = "021.03.2024 10 00 00 KOLVEN_M0000042 - 2.wav";

// 30 s starting 10:00:00, transfers 10:00:10, 10:00:25, 10:00:40.
TEST_F(RecordingSplit, CutsAtTransfersAndKeepsTheLastPartToTheEnd) {
    struct Case { std::string name; std::string raw; uint32_t bps; std::size_t header; std::vector<uint32_t> sizes; };
    const Case cases[] = {
        {kZsRaw, qvtest::AlawRecording(qvtest::SecondsPattern(30, 16000)), 16000, 46, {160000, 240000, 80000}},
        {kZmRaw, qvtest::PcmRecording(qvtest::SecondsPattern(30, 8000)), 8000, 44, {80000, 120000, 40000}},
    };
    const std::time_t transfers[] = {At(21, 10, 0, 10), At(21, 10, 0, 25), At(21, 10, 0, 40)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        WriteFileBytes(dir.path() / c.name, c.raw);
        auto segs = SplitRecording(dir.path() / c.name, transfers);
        ASSERT_TRUE(segs) << segs.error().message;
        ASSERT_EQ(segs->size(), 3u);
        const std::string tail = c.name.substr(20);
        const std::string names[] = {"1" + c.name.substr(1), "121.03.2024 10 00 10" + tail, "121.03.2024 10 00 25" + tail};
        const int firstSecond[] = {1, 11, 26};
        for (std::size_t i = 0; i < 3; ++i) {
            const SegmentFile& s = (*segs)[i];
            EXPECT_EQ(s.part.index, i);
            EXPECT_EQ(s.part.audioBytes, c.sizes[i]);
            EXPECT_EQ(s.name, names[i]);
            EXPECT_EQ(s.path, dir.path() / names[i]);
            EXPECT_EQ(s.dayFolder, "20240321");
            const std::string file = ReadFileBytes(s.path);
            ASSERT_EQ(file.size(), 44 + c.sizes[i]);
            // The 44-byte header of the raw format, as a 16-byte format block.
            auto wav = qvtest::ReadWav(file);
            ASSERT_TRUE(wav);
            EXPECT_EQ(wav->dataOffset, 44u);
            EXPECT_EQ(wav->dataSize, c.sizes[i]);
            EXPECT_EQ(wav->riffSize, c.sizes[i] + 36);
            EXPECT_EQ(wav->formatBlock, c.raw.substr(20, 16));
            // The bytes are the right seconds of the recording.
            EXPECT_EQ(file[44], static_cast<char>(firstSecond[i]));
            EXPECT_EQ(file.substr(44), c.raw.substr(c.header + (firstSecond[i] - 1) * c.bps, c.sizes[i]));
        }
        EXPECT_EQ(ReadFileBytes(dir.path() / c.name), c.raw) << "the raw recording is only read";
    }
}

// Transfer times outside the recording are clamped: nothing is read past
// the audio, empty parts get no file, and every part keeps its index.
TEST_F(RecordingSplit, ClampsTransferTimesToTheRecording) {
    const std::time_t start = At(21, 10, 0, 0);
    struct Case { const char* what; std::vector<std::time_t> transfers; std::vector<uint32_t> sizes; };
    const Case cases[] = {
        {"transfer before the start", {start - 5, start + 10, start + 40}, {0, 160000, 320000}},
        {"transfers out of order", {start + 20, start + 10, start + 40}, {320000, 0, 160000}},
        {"transfer past the end", {start + 45, start + 50, start + 60}, {480000, 0, 0}},
        {"more than a day later", {start + 86400 + 5, start + 86400 + 6}, {480000, 0}},
        {"single extension", {start + 10}, {480000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parts = ComputeCtiSegments(46, 480000, 16000, start, c.transfers);
        ASSERT_EQ(parts.size(), c.sizes.size());
        uint64_t offset = 46;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].audioBytes, c.sizes[i]) << i;
            EXPECT_EQ(parts[i].offset, offset) << i;
            offset += parts[i].audioBytes;
        }
        EXPECT_EQ(offset, 46u + 480000u) << "the parts cover the audio exactly";
    }
    TempFolder dir;
    WriteFileBytes(dir.path() / kZsRaw, qvtest::AlawRecording(qvtest::SecondsPattern(30, 16000)));
    auto segs = SplitRecording(dir.path() / kZsRaw, cases[2].transfers);
    ASSERT_TRUE(segs);
    EXPECT_FALSE((*segs)[0].path.empty());
    EXPECT_TRUE((*segs)[1].path.empty() && (*segs)[1].name.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "raw + one segment";
}

// A part that starts after midnight carries its own date and day folder.
TEST_F(RecordingSplit, SegmentOnTheNextDayHasItsOwnDate) {
    const std::string raw = "021.03.2024 23 59 50 KOLVEN_S0000123 - 5.wav";
    TempFolder dir;
    WriteFileBytes(dir.path() / raw, qvtest::AlawRecording(qvtest::SecondsPattern(30, 16000)));
    const std::time_t transfers[] = {At(22, 0, 0, 0), At(22, 0, 0, 30)};
    auto segs = SplitRecording(dir.path() / raw, transfers);
    ASSERT_TRUE(segs) << segs.error().message;
    EXPECT_EQ((*segs)[0].dayFolder, "20240321");
    EXPECT_EQ((*segs)[1].dayFolder, "20240322");
    EXPECT_EQ((*segs)[1].name, "122.03.2024 00 00 00 KOLVEN_S0000123 - 5.wav");
    EXPECT_EQ((*segs)[1].part.startText.DbTime(), "00:00:00");
    EXPECT_EQ((*segs)[1].part.audioBytes, 20u * 16000);
}

TEST_F(RecordingSplit, FailuresLeaveOnlyTheRawRecording) {
    const std::time_t transfers[] = {At(21, 10, 0, 10), At(21, 10, 0, 25), At(21, 10, 0, 40)};
    const std::string rawBytes = qvtest::AlawRecording(qvtest::SecondsPattern(30, 16000));
    {
        SCOPED_TRACE("a segment cannot be created");
        TempFolder dir;
        WriteFileBytes(dir.path() / kZsRaw, rawBytes);
        std::filesystem::create_directory(dir.path() / ("121.03.2024 10 00 25" + kZsRaw.substr(20)));
        auto segs = SplitRecording(dir.path() / kZsRaw, transfers);
        ASSERT_FALSE(segs);
        EXPECT_NE(segs.error().message.find("segment 2"), std::string::npos) << segs.error().message;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / ("1" + kZsRaw.substr(1)))) << "segment 0 removed";
        EXPECT_FALSE(std::filesystem::exists(dir.path() / ("121.03.2024 10 00 10" + kZsRaw.substr(20))));
        EXPECT_EQ(ReadFileBytes(dir.path() / kZsRaw), rawBytes);
    }
    struct Case { const char* what; std::string name; std::string bytes; };
    const Case cases[] = {
        {"truncated header", kZsRaw, rawBytes.substr(0, 40)},
        {"not a recording name", "call.wav", rawBytes},
        {"zero byte rate", kZsRaw, rawBytes.substr(0, 28) + std::string(4, '\0') + rawBytes.substr(32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        WriteFileBytes(dir.path() / c.name, c.bytes);
        auto segs = SplitRecording(dir.path() / c.name, transfers);
        ASSERT_FALSE(segs);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
        EXPECT_EQ(ReadFileBytes(dir.path() / c.name), c.bytes);
    }
    TempFolder dir;
    EXPECT_FALSE(SplitRecording(dir.path() / kZsRaw, transfers)) << "missing raw file";
}

}  // namespace
}  // namespace qvmanager
