// The ZK line processor on the simulator's ZK stream: the recordings of
// sim/scenarios/zk-calls.scn from any chunking, the creation header, the
// port-mates' shared once-a-second write, and count.txt's steps.
#include "service/capture/readers/zk/zkx_processor.h"

#include <gtest/gtest.h>

#include "common/wav_header.h"
#include "tests/service/readers/zk/zk_fixture.h"

namespace qvservice::readers::test {
namespace {

class ZkxProcessorTest : public ZkTest {
protected:
    ZkxProcessorTest() : ZkTest("KOLVEN_ZK0X0001") {}

    ZkxSettings Settings() { return ZkxSettings{deviceId_, DataFolder(), &handOver_, &clock_, qv::DeviceKind::ZKX}; }

    // Feeds `stream` cut by `sizes` (repeated) and returns the recordings.
    std::map<int, std::vector<Bytes>> RecordChunked(const Bytes& stream, const std::vector<std::size_t>& sizes) {
        for (const auto& e : fs::directory_iterator(TempData())) fs::remove(e.path());
        {
            ZKX zkx(Settings());
            std::size_t at = 0;
            for (std::size_t turn = 0; at < stream.size(); ++turn) {
                const std::size_t n = std::min(sizes[turn % sizes.size()], stream.size() - at);
                zkx.ProcessBlock(std::span<const std::uint8_t>(stream.data() + at, n));
                at += n;
            }
        }
        return Recordings();
    }

    std::uintmax_t SizeOf(int field) {
        for (const auto& e : fs::directory_iterator(TempData())) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(" - " + std::to_string(field) + ".wav")) return e.file_size();
        }
        return 0;
    }
};

TEST_F(ZkxProcessorTest, RecordsTheScenarioIdenticallyFromAnyChunking) {
    const qvsim::Scenario scenario = Load("sim/scenarios/zk-calls.scn");
    const Bytes stream = StreamOf(scenario);
    const auto calls = CallsOf(scenario);
    ASSERT_EQ(calls.size(), 4u);

    const auto whole = RecordChunked(stream, {640});
    ASSERT_EQ(whole.size(), 4u);
    for (const auto& call : calls) {
        ASSERT_EQ(whole.count(call.Field()), 1u) << call.Field();
        ASSERT_EQ(whole.at(call.Field()).size(), 1u) << call.Field();
        ExpectCallAudio(whole.at(call.Field())[0], call);
    }
    EXPECT_EQ(RecordChunked(stream, {1}), whole);
    EXPECT_EQ(RecordChunked(stream, {300, 340, 7, 1, 639, 641, 13, 2999}), whole);
}

TEST_F(ZkxProcessorTest, CreationHeaderThenThePortMatesAreWrittenTogether) {
    const qvsim::Scenario scenario = Load("sim/scenarios/zk-calls.scn");
    const Bytes stream = StreamOf(scenario);
    ZKX zkx(Settings());
    // Sizes of the files of port 2 (fields 21, 22) each time either changes.
    std::vector<std::pair<std::uintmax_t, std::uintmax_t>> sizes;
    bool headerChecked = false;
    for (std::size_t at = 0; at < stream.size() && sizes.size() < 4; at += 240) {
        zkx.ProcessBlock(std::span<const std::uint8_t>(stream.data() + at, std::min<std::size_t>(240, stream.size() - at)));
        const auto now = std::pair{SizeOf(21), SizeOf(22)};
        if (!headerChecked && now.first > 0) {
            // A new recording: the header announcing eight seconds and no audio yet.
            const fs::path file = zkx.recorder().FilePath(21);
            const auto header = qv::AlawWavHeader(qv::kAlawCreationDataSize);
            EXPECT_EQ(qv::test::ReadFileBytes(file), std::string(header.begin(), header.end()));
            headerChecked = true;
        }
        if (now.first > 0 && (sizes.empty() || sizes.back() != now)) sizes.push_back(now);
    }
    ASSERT_TRUE(headerChecked);
    // 21 created; 22 created; then one write gives 21 its second and 22 the
    // half second since its start (both starts come some 33..60 samples
    // after their calls); the next write about one second more to each.
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_EQ(sizes[0], std::pair(std::uintmax_t{46}, std::uintmax_t{0}));
    EXPECT_EQ(sizes[1], std::pair(std::uintmax_t{46}, std::uintmax_t{46}));
    EXPECT_EQ(sizes[2].first, 46u + 16000u);
    EXPECT_GE(sizes[2].second, 46u + 2 * (4000u - 30u));
    EXPECT_LE(sizes[2].second, 46u + 2 * (4000u + 30u));
    // Pair 2 stored its sample of the first write's group after that write,
    // so it reaches 16000 pending bytes one sample before pair 1, whose
    // write then holds 15998 bytes.
    EXPECT_EQ(sizes[3].first, 46u + 16000u + 15998u);
    EXPECT_EQ(sizes[3].second, sizes[2].second + 16000u);
}

TEST_F(ZkxProcessorTest, CountTextStepsDecideWhatIsRecorded) {
    const qvsim::Scenario scenario = Load("sim/scenarios/zk-calls.scn");
    const Bytes stream = StreamOf(scenario);
    qv::test::WriteFileBytes(DataFolder() / "count.txt", "4");  // no blank: steps 0 and 0
    EXPECT_TRUE(RecordChunked(stream, {640}).empty());
    {
        ZKX zkx(Settings());
        EXPECT_EQ(zkx.steps().idle, 0);
        EXPECT_EQ(zkx.steps().active, 0);
    }
    fs::remove(DataFolder() / "count.txt");
    EXPECT_EQ(RecordChunked(stream, {640}).size(), 4u);
    EXPECT_EQ(qv::test::ReadFileBytes(DataFolder() / "count.txt"), "4 2000");
}

TEST_F(ZkxProcessorTest, AnEmptyBlockOnlyWritesTheHeartbeat) {
    ZKX zkx(Settings());
    clock_.Advance(5000);
    zkx.ProcessBlock({});
    EXPECT_EQ(qv::test::ReadFileBytes(DataFolder() / ("mon" + deviceId_)), std::string(1, '\x01'));
    EXPECT_TRUE(fs::is_empty(TempData()));
}

TEST_F(ZkxProcessorTest, DestroyingTheProcessorFinishesItsRecordings) {
    const Bytes stream = StreamOf(Parse("device KOLVEN_ZK0X0001 ZKX\nat 0 call 5 tone 440 tone 620\nat 1.5 end\n"));
    {
        ZKX zkx(Settings());
        zkx.ProcessBlock(stream);
        EXPECT_TRUE(zkx.recorder().IsRecording(31));
    }
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings.count(31), 1u);
}

}  // namespace
}  // namespace qvservice::readers::test
