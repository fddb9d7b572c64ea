// qvservice reading ZS recorders served by qvsim: calls on lines 1, 5 and 30
// become handed-over recordings of exactly the scenario's audio; learning,
// sync quality and line signal follow the trunk.
#include "tests/e2e/e1_fixture.h"

namespace qv::test {
namespace {

using E1ZsTest = E1ServiceTest;

TEST_F(E1ZsTest, CallsOnLines1And5And30GiveRecordingsOfTheScenarioAudio) {
    PrepareSlot("KOLVEN_ZS000001", {1, 5, 30}, 0x54, 0x54);
    StartWithScenario("sim/scenarios/zs-calls.scn");
    auto recordings = WaitForRecordings(3);
    EXPECT_EQ(sim_.Wait(kPatience), 0);
    EXPECT_EQ(recordings.size(), 3u);
    for (const auto& call : CallsOf("sim/scenarios/zs-calls.scn")) {
        ASSERT_EQ(recordings[call.line].size(), 1u) << "line " << call.line;
        // The 319th active frame is the first stored; 1638 idle frames follow the hang-up.
        for (int channel = 0; channel < 2; ++channel)
            ExpectChannel(recordings[call.line][0], channel, call, 317, 319, 0x54, 1638);
    }
    EXPECT_FALSE(Logged("Сбой кадровой синхронизации")) << Log();
}

TEST_F(E1ZsTest, LearningQualityAndSignalFollowTheTrunk) {
    PrepareSlot("KOLVEN_ZS000004", {1, 2, 3}, 0, 0);
    StartWithScenario("sim/scenarios/zs-learn.scn");
    // The scan has claimed the record (it resets the learn request): ask for
    // learning and clear the quality, as the console would.
    ASSERT_TRUE(WaitUntil([&] { return SlotByte(SlotField::Presence) == '+'; }, kPatience));
    WriteSlotByte(SlotField::SyncQuality, 0);
    WriteSlotByte(SlotField::LearnRequest, '+');
    const fs::path pattern = root_.DataFolder() / "1KOLVEN_ZS000004";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(pattern); }, kPatience)) << Log();
    EXPECT_EQ(ReadFileBytes(pattern), "\x2A\xD5");
    EXPECT_TRUE(WaitUntil([&] { return SlotByte(SlotField::LearnRequest) == '-'; }, kPatience));
    EXPECT_TRUE(WaitUntil([&] { return SlotByte(SlotField::SyncQuality) == 100; }, kPatience));
    EXPECT_EQ(SlotByte(SlotField::LineSignal), '+');
    EXPECT_TRUE(WaitUntil([&] { return SlotByte(SlotField::LineSignal) == '-'; }, kPatience)) << SimLog();
    EXPECT_TRUE(WaitUntil([&] { return SlotByte(SlotField::LineSignal) == '+'; }, kPatience)) << SimLog();
    EXPECT_EQ(sim_.Wait(kPatience), 0);
}

}  // namespace
}  // namespace qv::test
