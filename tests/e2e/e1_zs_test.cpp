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

TEST_F(E1ZsTest, TrunkFaultsWithEveryLineNamedGiveOnlyTheCallsRecordings) {
    std::vector<int> all;
    for (int line = 1; line <= 30; ++line) all.push_back(line);
    {
        auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->WriteText(0, SlotField::DeviceId, 0, "KOLVEN_ZS000002"));
        for (int line : all)
            ASSERT_TRUE(f->WriteText(0, SlotField::LineName, static_cast<std::uint32_t>(line - 1), "L" + std::to_string(line)));
        ASSERT_TRUE(f->WriteByte(0, SlotField::IdleByte1, 0, 0x54));
        ASSERT_TRUE(f->WriteByte(0, SlotField::IdleByte2, 0, 0x54));
    }
    StartWithScenario("sim/scenarios/zs-trunk-faults.scn");
    EXPECT_EQ(sim_.Wait(kPatience), 0);
    // The last recording ends when the device goes with the simulator.
    ASSERT_TRUE(WaitUntil([&] { return Logged("Чтение регистратора завершено: устройство потеряно") &&
                                       Count("Чтение регистратора завершено") >= 2; },
                          kPatience))
        << Log();
    auto recordings = WaitForRecordings(2);
    std::map<int, std::size_t> perLine;
    for (const auto& [line, files] : recordings) perLine[line] = files.size();
    // Line 2 from 1 s to the unplug, line 3 from 9 s to 11 s; the second of
    // loss of signal starts nothing on the 28 idle lines.
    EXPECT_EQ(perLine, (std::map<int, std::size_t>{{2, 1}, {3, 1}})) << Log();
    // The line 2 recording went on through the loss of signal: 5 s of audio
    // (about 80000 bytes), not cut at 4 s.
    ASSERT_EQ(recordings[2].size(), 1u);
    EXPECT_GT(recordings[2][0].size(), 4u * 16000);

    // The log names the claimed recorder and its two readers.
    EXPECT_TRUE(Logged("KOLVEN_ZS000002 - Регистратор ZS подключён: запись 0 файла ZS (известный регистратор)")) << Log();
    EXPECT_EQ(Count("KOLVEN_ZS000002 - Чтение регистратора начато (TGetZSThread)"), 2u) << Log();
}

TEST_F(E1ZsTest, ACallOnALineWithoutANameIsLoggedOnceAndNotRecorded) {
    PrepareSlot("KOLVEN_ZS000001", {1, 30}, 0x54, 0x54);  // line 5 has no name
    StartWithScenario("sim/scenarios/zs-calls.scn");
    auto recordings = WaitForRecordings(2);
    EXPECT_EQ(sim_.Wait(kPatience), 0);
    EXPECT_EQ(recordings.count(5), 0u);
    EXPECT_EQ(Count("Вызов на линии 5, у которой нет имени"), 1u) << Log();
    EXPECT_FALSE(Logged("Вызов на линии 1,")) << "named lines are recorded, not reported";
}

}  // namespace
}  // namespace qv::test
