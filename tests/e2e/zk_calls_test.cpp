// qvservice reading ZK-family recorders served by qvsim: each call of the
// scenario becomes one handed-over two-channel A-law recording whose header
// matches its length and whose audio is the scenario's, channel by channel;
// a ZKX's DeviceAnswerFile holds the simulated answer.
#include "sim/framing/zk_framer.h"
#include "tests/e2e/e1_fixture.h"

namespace qv::test {
namespace {

class ZkCallsTest : public E1ServiceTest {
protected:
    // Per channel: the call's samples from a start in 32..60 (the 33rd active
    // sample) to the hang-up, then idle bytes D5 until the 16383rd idle
    // sample in a row (16382 of them, fewer when the call's last samples
    // encode as idle bytes already).
    static void ExpectZkCall(const Bytes& audio, const ScenarioCall& call) {
        ASSERT_EQ(audio.size() % 2, 0u);
        const std::size_t frames = audio.size() / 2;
        auto matches = [&](std::size_t start) {
            for (std::size_t k = 0; k < frames; ++k)
                for (int ch = 0; ch < 2; ++ch) {
                    const std::size_t n = start + k;
                    const std::uint8_t want =
                        n < call.frames ? qvsim::ZkDataByte(qvsim::LinearToAlaw(qvsim::SampleAt(call.channel[ch], n)))
                                        : qvsim::kZkIdleByte;
                    if (audio[2 * k + static_cast<std::size_t>(ch)] != want) return false;
                }
            return true;
        };
        for (std::size_t start = 32; start <= 60; ++start) {
            if (start + frames < call.frames) continue;
            const std::size_t tail = start + frames - call.frames;
            if (tail >= 16370 && tail <= 16382 && matches(start)) return;
        }
        ADD_FAILURE() << "scenario line " << call.line << ": " << frames
                      << " sample pairs that are not the call's audio and its idle tail";
    }
    static int Field(int line) { return qvsim::ZkPortOfLine(line) * 10 + qvsim::ZkPairOfLine(line); }

    void ExpectScenarioRecorded(const std::string& scenario, const std::vector<int>& fields) {
        const auto calls = CallsOf(scenario);
        auto recordings = WaitForRecordings(calls.size());
        EXPECT_EQ(sim_.Wait(kPatience), 0);
        std::vector<int> got;
        for (const auto& [field, files] : recordings) got.push_back(field);
        EXPECT_EQ(got, fields) << Log();
        for (const auto& call : calls) {
            ASSERT_EQ(recordings[Field(call.line)].size(), 1u) << "line field " << Field(call.line);
            ExpectZkCall(recordings[Field(call.line)][0], call);
        }
    }
};

TEST_F(ZkCallsTest, ZkRecorderGivesOneRecordingPerCallWithTheScenariosAudio) {
    StartWithScenario("sim/scenarios/zk-calls.scn");
    // Line 4 (field 22) starts half a second after its port-mate line 3: the
    // port's first once-a-second write, when line 3 has its second, gives it
    // about half a second (its own start comes 33..60 samples after its call).
    std::uintmax_t firstWrite = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const auto& e : fs::directory_iterator(root_.TempData())) {
                const std::string name = e.path().filename().string();
                std::error_code ec;
                const auto size = fs::file_size(e.path(), ec);
                if (name[0] == '3' && name.ends_with(" - 22.wav") && !ec && size > kAlawWavHeaderSize) firstWrite = size;
            }
            return firstWrite > 0;
        },
        std::chrono::seconds(30)));
    EXPECT_GE(firstWrite, kAlawWavHeaderSize + 2 * (4000u - 30u));
    EXPECT_LE(firstWrite, kAlawWavHeaderSize + 2 * (4000u + 30u));
    ExpectScenarioRecorded("sim/scenarios/zk-calls.scn", {11, 21, 22, 42});
    EXPECT_NE(SimLog().find("KOLVEN_ZK000001: opened by the host"), std::string::npos) << SimLog();
}

TEST_F(ZkCallsTest, ZkxRecorderAnswersItsQueryAndIsRecordedAsAZk) {
    StartWithScenario("sim/scenarios/zkx-calls.scn");
    ExpectScenarioRecorded("sim/scenarios/zkx-calls.scn", {12, 41});
    const std::string answer = ReadFileBytes(root_.DataFolder() / "KOLVEN_ZK0X0001");
    const std::string expected("\x00\x4B\x4F\x4C\x56\x01\xC0\xA8\x00\x1E\x00\x4B\x4F\x4C\x56\x02\xC0\xA8\x00\x0A"
                               "\x00\x00\x13\x88\x13\x89\x01\x00\x00\x00\x00\x00",
                               32);
    EXPECT_EQ(answer, expected);
    EXPECT_NE(SimLog().find("host wrote 9 byte(s): 06 05 04 03 02 01 51 55 45"), std::string::npos) << SimLog();
}

}  // namespace
}  // namespace qv::test
