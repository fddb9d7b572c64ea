// The pure cores of the ZK readers: the port framing, the two idle counters
// of a pair, and the count.txt rule.
#include "service/capture/readers/zk/zk_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/capture/readers/zk/zk_count.h"
#include "service/capture/readers/zk/zk_detection.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvservice::readers {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Delivered {
    int port;
    ZkGroup group;
    bool operator==(const Delivered&) const = default;
};

std::vector<Delivered> Frame(const std::vector<Bytes>& chunks, ZkFramingState& state) {
    std::vector<Delivered> out;
    for (const Bytes& c : chunks)
        FrameZkBytes(c, state, [&](const ZkGroup& g, int port) { out.push_back({port, g}); });
    return out;
}

TEST(ZkFraming, Table) {
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        std::vector<Delivered> expected;
    } cases[] = {
        {"one group per port, delivered by the next marker",
         {{0xFF, 0, 1, 2, 3, 4, 0xFF, 3, 5, 6, 7, 8, 0xFF}},
         {{1, {1, 2, 3, 4}}, {4, {5, 6, 7, 8}}}},
        {"bytes before the first marker are ignored",
         {{9, 9, 9, 9, 9, 0xFF, 1, 1, 2, 3, 4, 0xFF}},
         {{2, {1, 2, 3, 4}}}},
        {"a group is delivered only at a marker",
         {{0xFF, 0, 1, 2, 3, 4}},
         {}},
        {"a fifth data byte drops the group and restarts the count",
         {{0xFF, 0, 1, 2, 3, 4, 5, 0xFF}},
         {}},
        {"a ninth data byte completes a new group",
         {{0xFF, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF}},
         {{1, {6, 7, 8, 9}}}},
        {"three data bytes are not a group",
         {{0xFF, 2, 1, 2, 3, 0xFF}},
         {}},
        {"a marker as the last byte of a read: the next read starts with the port byte",
         {{0xFF, 0, 1, 2, 3, 4, 0xFF}, {2, 5, 6, 7, 8, 0xFF}},
         {{1, {1, 2, 3, 4}}, {3, {5, 6, 7, 8}}}},
        {"a port byte above 3 drops the data up to the next marker",
         {{0xFF, 4, 1, 2, 3, 4, 0xFF, 0, 5, 6, 7, 8, 0xFF}},
         {{1, {5, 6, 7, 8}}}},
        {"the byte after a marker is the port byte even when it is FF",
         {{0xFF, 0xFF, 1, 2, 3, 4, 0xFF, 0, 1, 2, 3, 4, 0xFF}},
         {{1, {1, 2, 3, 4}}}},
        {"reads ending after a port byte and inside a group",
         {{0xFF, 3, 1, 2, 3, 4}, {0xFF, 0}, {5, 6}, {7, 8, 0xFF}},
         {{4, {1, 2, 3, 4}}, {1, {5, 6, 7, 8}}}},
        {"a group split over reads of one byte each",
         {{0xFF}, {1}, {1}, {2}, {3}, {4}, {0xFF}},
         {{2, {1, 2, 3, 4}}}},
    };
    for (const auto& c : cases) {
        ZkFramingState state;
        EXPECT_EQ(Frame(c.chunks, state), c.expected) << c.name;
    }
}

TEST(ZkFraming, APortKeepsCollectingAcrossOtherPortsUntilAMarker) {
    // After port 4's bytes the marker delivers port 4 only; the earlier port
    // 1 group was emptied by the marker before port 4's byte.
    ZkFramingState state;
    auto got = Frame({{0xFF, 0, 1, 2, 3, 4, 0xFF, 3, 9, 9, 9, 9, 0xFF}}, state);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(state.port, 4);
    EXPECT_TRUE(state.portDue);
    EXPECT_EQ(state.fill, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

int SamplesUntil(ZkPairChange wanted, std::uint8_t c1, std::uint8_t c2, bool recording, ZkPairCounters& counters,
                 const ZkSteps& steps, int limit) {
    for (int n = 1; n <= limit; ++n)
        if (DetectZkPair(counters, c1, c2, recording, steps) == wanted) return n;
    return -1;
}

TEST(ZkDetection, ThresholdsWithTheDefaultSteps) {
    const ZkSteps steps{4, 2000};
    ZkPairCounters fresh;
    // 32 active samples do not start a call; the 33rd does.
    EXPECT_EQ(SamplesUntil(ZkPairChange::Start, 0x12, 0x34, false, fresh, steps, 100), 33);

    ZkPairCounters counters;
    for (int n = 0; n < 32; ++n) EXPECT_EQ(DetectZkPair(counters, 0x12, 0x34, false, steps), ZkPairChange::None);

    // Recording: channel 1 idle for 16382 samples does not end it; 16383 do.
    ZkPairCounters active{0, 0};
    for (int n = 0; n < 16382; ++n)
        ASSERT_EQ(DetectZkPair(active, 0xD5, 0x34, true, steps), ZkPairChange::None) << n;
    EXPECT_EQ(DetectZkPair(active, 0xD5, 0x34, true, steps), ZkPairChange::End);

    // Every idle byte counts; an active byte after a short idle run resets.
    ZkPairCounters other{0, 0};
    EXPECT_EQ(SamplesUntil(ZkPairChange::End, 0x55, 0xFC, true, other, steps, 20000), 16383);
    ZkPairCounters third{0, 0};
    EXPECT_EQ(SamplesUntil(ZkPairChange::End, 0x3F, 0x55, true, third, steps, 20000), 16383);
}

TEST(ZkDetection, OneChannelIdleNeverStarts) {
    const ZkSteps steps{4, 2000};
    ZkPairCounters counters;
    EXPECT_EQ(SamplesUntil(ZkPairChange::Start, 0x12, 0xD5, false, counters, steps, 100000), -1);
    EXPECT_EQ(counters.channel1, 0);
    EXPECT_EQ(counters.channel2, kZkCounterIdle);
}

TEST(ZkDetection, StepsOfZeroNeverDetectAndLargeStepsStayInRange) {
    ZkPairCounters none;
    EXPECT_EQ(SamplesUntil(ZkPairChange::Start, 0x12, 0x34, false, none, ZkSteps{0, 0}, 100000), -1);

    // The largest steps: a counter jumps but never leaves its range.
    const ZkSteps big{kZkStepMax, kZkStepMax};
    ZkPairCounters c;
    for (int n = 0; n < 1000; ++n) {
        DetectZkPair(c, n % 3 ? 0x12 : 0xD5, n % 5 ? 0xFC : 0x34, n % 2 == 0, big);
        ASSERT_GE(c.channel1, -kZkStepMax);
        ASSERT_LE(c.channel1, 65526 + kZkStepMax);
    }
}

TEST(ZkCount, ParseTable) {
    struct Case {
        const char* text;
        std::int32_t idle, active;
        bool clamped;
    } cases[] = {
        {"4 2000", 4, 2000, false},
        {"10 500", 10, 500, false},
        {"4", 0, 0, false},            // no blank: nothing is detected
        {"4 ", 0, 0, false},           // a blank in the last position is not found
        {"", 0, 0, false},
        {" 4 2000", 0, 0, false},      // blank at position 1: nothing before it
        {"  7   300  \r\n", 0, 0, false},
        {"7   300\r\n", 7, 300, false},  // the text after the blank is trimmed
        {"99999999 -5", 65535, 0, true},
        {"65535 0", 65535, 0, false},
        {"-1 70000", 0, 65535, true},
        {"4 x", 0, 0, false},
        {"1 2 3", 0, 0, false},        // "2 3" is not an integer
    };
    for (const auto& c : cases) {
        const ZkCountParse p = ParseZkCountText(c.text);
        EXPECT_EQ(p.steps.idle, c.idle) << '"' << c.text << '"';
        EXPECT_EQ(p.steps.active, c.active) << '"' << c.text << '"';
        EXPECT_EQ(p.clamped, c.clamped) << '"' << c.text << '"';
    }
}

TEST(ZkCount, LoadCreatesTheMissingFileAndLogsClampingOnce) {
    qv::test::TempFolder folder("qv-zk-count");
    std::vector<std::string> lines;
    auto log = [&](const std::string& l) { lines.push_back(l); };

    const ZkSteps created = LoadZkSteps(folder.path(), log);
    EXPECT_EQ(created.idle, 4);
    EXPECT_EQ(created.active, 2000);
    EXPECT_EQ(qv::test::ReadFileBytes(folder / "count.txt"), "4 2000");
    EXPECT_TRUE(lines.empty());

    qv::test::WriteFileBytes(folder / "count.txt", "10 500");
    const ZkSteps set = LoadZkSteps(folder.path(), log);
    EXPECT_EQ(set.idle, 10);
    EXPECT_EQ(set.active, 500);
    EXPECT_TRUE(lines.empty());

    qv::test::WriteFileBytes(folder / "count.txt", "4");
    const ZkSteps none = LoadZkSteps(folder.path(), log);
    EXPECT_EQ(none.idle, 0);
    EXPECT_EQ(none.active, 0);

    qv::test::WriteFileBytes(folder / "count.txt", "99999999 -5");
    const ZkSteps clamped = LoadZkSteps(folder.path(), log);
    EXPECT_EQ(clamped.idle, 65535);
    EXPECT_EQ(clamped.active, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("вне диапазона 0..65535"), std::string::npos) << lines[0];
    EXPECT_EQ(qv::test::ReadFileBytes(folder / "count.txt"), "99999999 -5");  // the file is left as it is
}

TEST(ZkCount, AFileThatCannotBeReadGivesZeroSteps) {
    qv::test::TempFolder folder("qv-zk-count");
    std::filesystem::create_directory(folder / "count.txt");  // exists, but is no file
    std::vector<std::string> lines;
    const ZkSteps steps = LoadZkSteps(folder.path(), [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(steps.idle, 0);
    EXPECT_EQ(steps.active, 0);
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace qvservice::readers
