// The presence supervisor on a manual clock: the 15000 ms window, one write
// per change, state kept per entry across removals, whole slot files
// searched, failed writes retried, and a Z1W's presence following its
// announcements.
#include <gtest/gtest.h>

#include <thread>

#include "common/device_slot_file.h"
#include "platform/fs/file_ops.h"
#include "service/network/presence_supervisor.h"
#include "tests/service/registry/registry_fixture.h"

namespace qvservice::network::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kZmA = "KOLVEN_ZM400001", kZmB = "KOLVEN_ZM400002", kZmC = "KOLVEN_ZM400003";

class PresenceTest : public registry::test::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        supervisor_ = std::make_unique<EnabledZWN>(form_.Network.Registry, form_.DataFolder, &clock_,
                                                   [this](const std::string& m) { log_ += m + "\n"; });
    }
    void TearDown() override { supervisor_.reset(); }

    void MakeSlots(qv::SlotFileKind kind, const std::vector<std::pair<std::uint32_t, std::string>>& ids) {
        ASSERT_TRUE(qv::platform::WriteFileAtomically(DataFolder() / std::string(qv::SlotLayout(kind).fileName),
                                                      qv::NewSlotFileContent(kind)));
        auto file = qv::DeviceSlotFile::Open(DataFolder(), kind, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(file);
        for (const auto& [record, id] : ids) {
            ASSERT_TRUE(file->WriteText(record, qv::SlotField::DeviceId, 0, id));
            ASSERT_TRUE(file->WriteByte(record, qv::SlotField::Presence, 0, 'x'));
        }
    }
    char Presence(qv::SlotFileKind kind, std::uint32_t record) {
        auto file = qv::DeviceSlotFile::Open(DataFolder(), kind, qv::DeviceSlotFile::Access::Read);
        EXPECT_TRUE(file);
        auto b = file->ReadByte(record, qv::SlotField::Presence);
        return b ? static_cast<char>(*b) : '?';
    }
    void Mark(qv::SlotFileKind kind, std::uint32_t record) {
        auto file = qv::DeviceSlotFile::Open(DataFolder(), kind, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->WriteByte(record, qv::SlotField::Presence, 0, 'x'));
    }
    std::uint32_t Now() { return static_cast<std::uint32_t>(clock_.NowMs()); }

    std::string log_;
    std::unique_ptr<EnabledZWN> supervisor_;
};

TEST_F(PresenceTest, SeenWithinTheWindowIsPresent) {
    MakeSlots(qv::SlotFileKind::ZM, {{0, kZmA}, {1, kZmB}, {2, kZmC}});
    form_.Network.Registry.WatchLineDevice(kZmA, {10, 0, 0, 1});
    form_.Network.Registry.WatchLineDevice(kZmB, {10, 0, 0, 2});
    form_.Network.Registry.WatchLineDevice(kZmC, {10, 0, 0, 3});
    form_.Network.Registry.UpdateLastSeen(kZmA, Now() - 15000);
    form_.Network.Registry.UpdateLastSeen(kZmB, Now() - 15001);
    // Heard by the capture after the pass read its clock: just heard, not
    // 49 days ago.
    form_.Network.Registry.UpdateLastSeen(kZmC, Now() + 5);
    supervisor_->Pass();
    EXPECT_EQ(Presence(qv::SlotFileKind::ZM, 0), '+');
    EXPECT_EQ(Presence(qv::SlotFileKind::ZM, 1), '-');
    EXPECT_EQ(Presence(qv::SlotFileKind::ZM, 2), '+');
}

TEST_F(PresenceTest, ASteadyRecorderIsWrittenOnce) {
    MakeSlots(qv::SlotFileKind::ZM, {{0, kZmA}});
    form_.Network.Registry.WatchLineDevice(kZmA, {10, 0, 0, 1});
    for (int pass = 0; pass < 4; ++pass) {
        form_.Network.Registry.UpdateLastSeen(kZmA, Now());
        supervisor_->Pass();
        EXPECT_EQ(Presence(qv::SlotFileKind::ZM, 0), pass == 0 ? '+' : 'x') << pass;
        Mark(qv::SlotFileKind::ZM, 0);
        clock_.Advance(kPresencePassMs);
    }
}

TEST_F(PresenceTest, ARemovalShiftsNobody) {
    MakeSlots(qv::SlotFileKind::ZM, {{0, kZmA}, {1, kZmB}, {2, kZmC}});
    form_.Network.Registry.WatchLineDevice(kZmA, {10, 0, 0, 1});
    form_.Network.Registry.WatchLineDevice(kZmB, {10, 0, 0, 2});
    form_.Network.Registry.WatchLineDevice(kZmC, {10, 0, 0, 3});
    form_.Network.Registry.UpdateLastSeen(kZmB, Now());
    supervisor_->Pass();
    EXPECT_EQ(Presence(qv::SlotFileKind::ZM, 0), '-');
    EXPECT_EQ(Presence(qv::SlotFileKind::ZM, 1), '+');
    EXPECT_EQ(Presence(qv::SlotFileKind::ZM, 2), '-');
    for (std::uint32_t r = 0; r < 3; ++r) Mark(qv::SlotFileKind::ZM, r);
    form_.Network.Registry.UnwatchDevice(kZmA);
    form_.Network.Registry.UpdateLastSeen(kZmB, Now());
    supervisor_->Pass();
    EXPECT_EQ(Presence(qv::SlotFileKind::ZM, 1), 'x');
    EXPECT_EQ(Presence(qv::SlotFileKind::ZM, 2), 'x');
}

TEST_F(PresenceTest, EveryRecordOfTheFileIsSearched) {
    const std::string zsx = "KOLVEN_ZSX00001", zkx = "KOLVEN_ZKX00001";
    MakeSlots(qv::SlotFileKind::ZS, {{4, zsx}});
    MakeSlots(qv::SlotFileKind::ZK, {{10, zkx}});
    form_.Network.Registry.WatchLineDevice(zsx, {10, 0, 0, 4});
    form_.Network.Registry.WatchLineDevice(zkx, {10, 0, 0, 5});
    form_.Network.Registry.UpdateLastSeen(zsx, Now());
    form_.Network.Registry.UpdateLastSeen(zkx, Now());
    supervisor_->Pass();
    EXPECT_EQ(Presence(qv::SlotFileKind::ZS, 4), '+');
    EXPECT_EQ(Presence(qv::SlotFileKind::ZK, 10), '+');
}

TEST_F(PresenceTest, AFailedWriteIsTriedAgainAtTheNextPass) {
    form_.Network.Registry.WatchLineDevice(kZmA, {10, 0, 0, 1});
    form_.Network.Registry.UpdateLastSeen(kZmA, Now());
    supervisor_->Pass();  // no ZM file yet
    EXPECT_NE(log_.find(kZmA), std::string::npos);
    MakeSlots(qv::SlotFileKind::ZM, {{3, kZmA}});
    clock_.Advance(kPresencePassMs);
    form_.Network.Registry.UpdateLastSeen(kZmA, Now());
    supervisor_->Pass();
    EXPECT_EQ(Presence(qv::SlotFileKind::ZM, 3), '+');
}

TEST_F(PresenceTest, AZ1wIsPresentAfterItsNextAnnouncementAndAbsent20sAfterItFallsSilent) {
    const std::string z1w = "KOLVEN_Z1WK0005";
    MakeSlots(qv::SlotFileKind::ZWN, {{0, z1w}});
    ASSERT_TRUE(form_.Network.Registry.AddZWNDevice(z1w, {'Z', '1', 'W', 'K'}));
    ASSERT_TRUE(form_.Network.Registry.WatchZWNDevice(z1w, {'Z', '1', 'W', 'K'}));
    supervisor_->Pass();
    EXPECT_EQ(Presence(qv::SlotFileKind::ZWN, 0), '-');  // the registering frame refreshed nothing
    EXPECT_TRUE(form_.Network.Registry.LearnZwnAddress(0, 5, {10, 0, 0, 9}, Now()));
    clock_.Advance(kPresencePassMs);
    supervisor_->Pass();
    EXPECT_EQ(Presence(qv::SlotFileKind::ZWN, 0), '+');
    // Silent from here: present through 15 s, absent at the pass 20 s on.
    for (int s = 10; s <= 20; s += 5) {
        clock_.Advance(kPresencePassMs);
        supervisor_->Pass();
        EXPECT_EQ(Presence(qv::SlotFileKind::ZWN, 0), s < 20 ? '+' : '-') << s;
    }
}

TEST(PresenceThread, PassesRunOnTheClock) {
    qv::test::TempFolder root("qv-presence");
    ASSERT_TRUE(qv::platform::WriteFileAtomically(root.path() / "ZM", qv::NewSlotFileContent(qv::SlotFileKind::ZM)));
    {
        auto file = qv::DeviceSlotFile::Open(root.path(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->WriteText(0, qv::SlotField::DeviceId, 0, kZmA));
        ASSERT_TRUE(file->WriteByte(0, qv::SlotField::Presence, 0, 'x'));
    }
    qv::platform::ManualClock clock(qv::platform::ManualClock::SleepMode::Blocks, 100000);
    TForm1 form;
    form.DataFolder = root.path().string();
    form.Network.Registry.SetClock(&clock);
    form.Network.Registry.WatchLineDevice(kZmA, {10, 0, 0, 1});
    EnabledZWN supervisor(form.Network.Registry, form.DataFolder, &clock, {});
    supervisor.Start();
    auto presence = [&] {
        auto file = qv::DeviceSlotFile::Open(root.path(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Read);
        auto b = file ? file->ReadByte(0, qv::SlotField::Presence) : qv::Result<std::uint8_t>(qv::Fail("no file"));
        return b ? static_cast<char>(*b) : '?';
    };
    ASSERT_TRUE(clock.WaitForSleepers(1, 5s));
    clock.Advance(kPresencePassMs - 100);
    ASSERT_TRUE(clock.WaitForSleepers(1, 5s));
    EXPECT_EQ(presence(), 'x');  // no pass before 5000 ms
    clock.Advance(100);
    for (int i = 0; i < 200 && presence() == 'x'; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(presence(), '-');
    // The sleeper wakes only as the clock moves.
    std::jthread ticker([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            clock.Advance(100);
            std::this_thread::sleep_for(2ms);
        }
    });
    supervisor.Stop();
}

}  // namespace
}  // namespace qvservice::network::test
