#include "server/console/data_thread.h"

#include <gtest/gtest.h>

#include "tests/server/live_events_fixture.h"

namespace qvhttp::test {
namespace {

using qv::DeviceSlotFile;
using qv::SlotField;
using qv::SlotFileKind;
using qv::test::FakeConsole;

// The bytes of the fields after the code.
std::string Encoded(const std::vector<PushField>& fields) { return EncodePush(PushCode::LineTable, fields).substr(2); }

struct Slot {
    SlotFileKind kind;
    std::uint32_t record;
    const char* id;
    char presence;
    std::uint8_t quality;
    char signal;
};

SlotFileContents Files(std::initializer_list<Slot> slots) {
    SlotFileContents files;
    const SlotFileKind order[] = {SlotFileKind::ZS, SlotFileKind::ZM, SlotFileKind::ZK, SlotFileKind::ZWN};
    for (std::size_t i = 0; i < 4; ++i) files[i] = qv::NewSlotFileContent(order[i]);
    for (const Slot& s : slots) {
        const std::size_t i = s.kind == SlotFileKind::ZS ? 0 : s.kind == SlotFileKind::ZM ? 1 : s.kind == SlotFileKind::ZK ? 2 : 3;
        auto at = [&](SlotField f) { return static_cast<std::size_t>(*qv::SlotFieldOffset(s.kind, s.record, f)); };
        files[i].replace(at(SlotField::DeviceId), 15, qv::PadSlotText(s.id, 15));
        files[i][at(SlotField::Presence)] = s.presence;
        files[i][at(SlotField::SyncQuality)] = static_cast<char>(s.quality);
        if (s.kind == SlotFileKind::ZS) files[i][at(SlotField::LineSignal)] = s.signal;
    }
    return files;
}

TEST(LineTableFieldsTest, GroupsInTheirOrderWithEveryRecordInUse) {
    auto files = Files({{SlotFileKind::ZS, 1, "KOLVEN_ZS000001", '+', 100, '+'},
                        {SlotFileKind::ZK, 0, "KOLVEN_ZK000001", '-', 13, 0},
                        {SlotFileKind::ZK, 24, "KOLVEN_ZK000002", '+', 26, 0},
                        {SlotFileKind::ZWN, 4, "KOLVEN_ZW000001", '+', 0, 0},
                        {SlotFileKind::ZM, 3, "   ", '+', 50, 0}});  // a forgotten recorder
    const std::string expected = qv::FieldBytes("2", 10) + qv::FieldBytes("KOLVEN_ZK000001", 16) + "0" +
                                 qv::FieldBytes("13", 3) + qv::FieldBytes("KOLVEN_ZK000002", 16) + "1" +
                                 qv::FieldBytes("26", 3) + qv::FieldBytes("0", 10) + qv::FieldBytes("1", 10) +
                                 qv::FieldBytes("KOLVEN_ZS000001", 16) + "1" + qv::FieldBytes("100", 3) + "+" +
                                 qv::FieldBytes("1", 10) + qv::FieldBytes("KOLVEN_ZW000001", 16) + "1";
    EXPECT_EQ(Encoded(LineTableFields(files)), expected);
    EXPECT_TRUE(LineTableFields(Files({})).empty()) << "no recorder in any file: nothing to send";
    SlotFileContents missing;  // files that could not be read count 0
    EXPECT_TRUE(LineTableFields(missing).empty());
    missing[0] = files[0];
    EXPECT_EQ(Encoded(LineTableFields(missing)).size(), 10u + 10u + 10u + 16 + 1 + 3 + 1 + 10u);
}

class DataThreadTest : public LiveEventsTest {
protected:
    void WriteZs(std::uint32_t record, const std::string& id, char presence) {
        auto f = DeviceSlotFile::Open(DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->WriteText(record, SlotField::DeviceId, 0, id));
        ASSERT_TRUE(f->WriteByte(record, SlotField::Presence, 0, static_cast<std::uint8_t>(presence)));
        ASSERT_TRUE(f->WriteByte(record, SlotField::SyncQuality, 0, 100));
        ASSERT_TRUE(f->WriteByte(record, SlotField::LineSignal, 0, '+'));
    }
    static std::string ZsOnly(const std::string& id, const std::string& presence) {
        return qv::FieldBytes("0", 10) + qv::FieldBytes("0", 10) + qv::FieldBytes("1", 10) + qv::FieldBytes(id, 16) +
               presence + qv::FieldBytes("100", 3) + "+" + qv::FieldBytes("0", 10);
    }
};

TEST_F(DataThreadTest, ASlotWriteSendsTheLineTableOnceForABurstOfWrites) {
    Register({{"127.0.0.2", "admin"}});
    const std::size_t length = ZsOnly("KOLVEN_ZS000001", "1").size();
    FakeConsole console("127.0.0.2", pushPort(), FakeConsole::Mode::Acknowledge, {{'h', length}});
    Start();
    for (int i = 0; i < 5; ++i) WriteZs(0, "KOLVEN_ZS000001", '+');  // one burst
    ASSERT_TRUE(console.WaitFor(1));
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    ASSERT_EQ(console.Messages().size(), 1u);
    EXPECT_EQ(console.Messages()[0].code, 'h');
    EXPECT_EQ(console.Messages()[0].body, ZsOnly("KOLVEN_ZS000001", "1"));

    WriteZs(0, "KOLVEN_ZS000001", '-');
    ASSERT_TRUE(console.WaitFor(2));
    EXPECT_EQ(console.Messages()[1].body, ZsOnly("KOLVEN_ZS000001", "0"));

    // The recorder forgotten: no recorder left, nothing is sent; other names send nothing.
    WriteZs(0, "", '-');
    WriteFileBytes(DataFolder() / "monKOLVEN_ZS000001", "\x01");
    WriteFileBytes(DataFolder() / "ZSX", "");
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    EXPECT_EQ(console.Messages().size(), 2u);
}

}  // namespace
}  // namespace qvhttp::test
