// qvservice reading a ZSX recorder served by qvsim: the DeviceAnswerFile
// holds the simulated answer, both calls are recorded with the scenario's
// audio, and each SETUP on the D-channel gives its exact DChannelFile.
#include "tests/e2e/e1_fixture.h"

namespace qv::test {
namespace {

using E1ZsxTest = E1ServiceTest;

TEST_F(E1ZsxTest, AnswerCallsAndDChannelFilesFollowTheScenario) {
    const std::string id = "KOLVEN_ZS0X0001";
    PrepareSlot(id, {2, 17}, 0x54, 0x54);
    StartWithScenario("sim/scenarios/zsx-calls.scn");
    auto recordings = WaitForRecordings(2);
    EXPECT_EQ(sim_.Wait(kPatience), 0);

    const std::string answer = ReadFileBytes(root_.DataFolder() / id);
    const std::string expectedAnswer("\x00\x4B\x4F\x4C\x56\x01\xC0\xA8\x00\x14\x00\x4B\x4F\x4C\x56\x02\xC0\xA8\x00\x0A"
                                     "\x00\x00\x13\x88\x13\x89\x01\x00\x00\x00\x00\x00",
                                     32);
    EXPECT_EQ(answer, expectedAnswer);

    for (const auto& call : CallsOf("sim/scenarios/zsx-calls.scn")) {
        ASSERT_EQ(recordings[call.line].size(), 1u) << "line " << call.line;
        // The 33rd active frame is the first stored; 8124 idle frames follow the hang-up.
        for (int channel = 0; channel < 2; ++channel)
            ExpectChannel(recordings[call.line][0], channel, call, 31, 33, 0x54, 8124);
    }

    const std::string first = ReadFileBytes(root_.ServiceFolder() / ("dch" + id + "0"));
    const std::string second = ReadFileBytes(root_.ServiceFolder() / ("dch" + id + "1"));
    EXPECT_EQ(first, std::string(1, '\x02') + "2201" + std::string(46, ' ') + "4951234567" + std::string(40, ' '));
    EXPECT_EQ(second, std::string(1, '\x11') + "305" + std::string(47, ' ') + "84951112233" + std::string(39, ' '));
    EXPECT_FALSE(fs::exists(root_.ServiceFolder() / ("dch" + id + "2")));
    EXPECT_NE(SimLog().find("host wrote 9 byte(s): 06 05 04 03 02 01 51 55 45"), std::string::npos) << SimLog();
}

}  // namespace
}  // namespace qv::test
