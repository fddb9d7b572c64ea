#include "server/console/data_thread.h"

#include <gtest/gtest.h>

#include "tests/server/live_events_fixture.h"
#include "tests/support/temp_folder.h"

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

// A ZSX/ZKX/ZM4 answer: recorder 02.11.0A.1B.2C.3D at 192.168.1.10, receiver
// 0A.0B.0C.0D.0E.0F at 192.168.1.2, ports 8080 and 8081, mode 2, byte 27 = 5.
std::string ShortAnswer() {
    const unsigned char bytes[32] = {0x02, 0x11, 0x0A, 0x1B, 0x2C, 0x3D, 192, 168, 1, 10, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                     192,  168,  1,    2,    0,    0,    0x1F, 0x90, 0x1F, 0x91, 2, 5, 0, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string Addresses() {
    return qv::FieldBytes("02.11.0A.1B.2C.3D", 30) + qv::FieldBytes("192.168.1.10", 30) +
           qv::FieldBytes("0A.0B.0C.0D.0E.0F", 30) + qv::FieldBytes("192.168.1.2", 30);
}

TEST(DevicePushFieldsTest, EachKindWithItsReader) {
    qv::test::TempFolder folder("qvdevicepush");
    WriteFileBytes(folder.path() / "KOLVEN_ZS0X0001", ShortAnswer());
    WriteFileBytes(folder.path() / "KOLVEN_ZM400001", ShortAnswer());
    std::string zwn = ShortAnswer().substr(0, 20) + std::string(25, '\0');
    zwn[20] = 3;
    for (int i = 0; i < 11; ++i) {
        zwn[23 + 2 * i] = 0;
        zwn[24 + 2 * i] = static_cast<char>(i + 1);
    }
    zwn[23] = '\xFF';  // source port unset
    zwn[24] = '\xFF';
    WriteFileBytes(folder.path() / "KOLVEN_ZW000001", zwn);

    auto zs = DevicePushFields(folder.path(), "KOLVEN_ZS0X0001");
    ASSERT_TRUE(zs);
    EXPECT_EQ(EncodePush(PushCode::Device, *zs).substr(2), qv::FieldBytes("KOLVEN_ZS0X0001", 30) + Addresses() +
                                                                qv::FieldBytes("2", 2) + qv::FieldBytes("8080", 30) +
                                                                qv::FieldBytes("8081", 30) + qv::FieldBytes("5", 2));
    auto zm = DevicePushFields(folder.path(), "KOLVEN_ZM400001");
    ASSERT_TRUE(zm);
    EXPECT_EQ(EncodePush(PushCode::Device, *zm).substr(2), qv::FieldBytes("KOLVEN_ZM400001", 30) + Addresses() +
                                                                qv::FieldBytes("2", 2) + qv::FieldBytes("8080", 30) +
                                                                qv::FieldBytes("8081", 30));
    auto w = DevicePushFields(folder.path(), "KOLVEN_ZW000001");
    ASSERT_TRUE(w);
    std::string values = qv::FieldBytes("", 30);
    for (int i = 2; i <= 11; ++i) values += qv::FieldBytes(std::to_string(i), 30);
    EXPECT_EQ(EncodePush(PushCode::Device, *w).substr(2),
              qv::FieldBytes("KOLVEN_ZW000001", 30) + Addresses() + qv::FieldBytes("3", 2) + values);
    // No answer file: the readers' defaults (empty texts, mode 1).
    auto none = DevicePushFields(folder.path(), "KOLVEN_ZK0X0009");
    ASSERT_TRUE(none);
    EXPECT_EQ(EncodePush(PushCode::Device, *none).substr(2), qv::FieldBytes("KOLVEN_ZK0X0009", 30) +
                                                                  std::string(120, '\0') + qv::FieldBytes("1", 2) +
                                                                  std::string(60, '\0') + qv::FieldBytes("0", 2));
    EXPECT_FALSE(DevicePushFields(folder.path(), "KOLVEN_ZX000001"));  // not a kind letter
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
    UseManualClock();
    Register({{"127.0.0.2", "admin"}});
    const std::size_t length = ZsOnly("KOLVEN_ZS000001", "1").size();
    FakeConsole console("127.0.0.2", pushPort(), FakeConsole::Mode::Acknowledge, {{'h', length}, {'z', 214}});
    Start();
    // An answer file written after the slot writes is pushed at once; the
    // watch reports in order, so once its DevicePush is in, the whole burst
    // has reached the thread.
    auto written = [&](std::size_t count) {
        WriteAtomically(DataFolder() / "KOLVEN_ZS0X0001", ShortAnswer());
        ASSERT_TRUE(console.WaitFor(count));
        EXPECT_EQ(console.Messages().back().code, 'z');
    };
    auto codes = [&] {
        std::string c;
        for (const auto& m : console.Messages()) c += m.code;
        return c;
    };
    for (int i = 0; i < 5; ++i) WriteZs(0, "KOLVEN_ZS000001", '+');  // one burst
    written(1);
    EXPECT_EQ(codes(), "z") << "the line table waits for the burst's end";
    AdvanceWhenWaiting(1, kLineTableDelay.count());
    ASSERT_TRUE(console.WaitFor(2));
    EXPECT_EQ(console.Messages()[1].code, 'h');
    EXPECT_EQ(console.Messages()[1].body, ZsOnly("KOLVEN_ZS000001", "1"));
    clock_.Advance(10 * kLineTableDelay.count());
    written(3);
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    EXPECT_EQ(codes(), "zhz") << "one push for the burst";

    WriteZs(0, "KOLVEN_ZS000001", '-');
    written(4);
    AdvanceWhenWaiting(1, kLineTableDelay.count());
    ASSERT_TRUE(console.WaitFor(5));
    EXPECT_EQ(console.Messages()[4].body, ZsOnly("KOLVEN_ZS000001", "0"));

    // The recorder forgotten: no recorder left, nothing is sent; other names send nothing.
    WriteZs(0, "", '-');
    WriteFileBytes(DataFolder() / "monKOLVEN_ZS000001", "\x01");
    WriteFileBytes(DataFolder() / "ZSX", "");
    written(6);
    AdvanceWhenWaiting(1, kLineTableDelay.count());
    ASSERT_TRUE(WaitUntil([&] { return clock_.Sleepers() == 0; }, 20s));  // the due line table was read
    written(7);
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    EXPECT_EQ(codes(), "zhzzhzz");
}

}  // namespace
}  // namespace qvhttp::test

namespace qvhttp::test {
namespace {

TEST_F(DataThreadTest, AWrittenAnswerFileSendsTheDeviceState) {
    Register({{"127.0.0.2", "admin"}});
    FakeConsole console("127.0.0.2", pushPort(), FakeConsole::Mode::NeverAcknowledge, {{'z', 214}});
    Start();
    WriteAtomically(DataFolder() / "KOLVEN_ZS0X0001", ShortAnswer());
    ASSERT_TRUE(console.WaitFor(1));
    EXPECT_EQ(console.Messages()[0].code, 'z');
    EXPECT_EQ(console.Messages()[0].body, qv::FieldBytes("KOLVEN_ZS0X0001", 30) + Addresses() + qv::FieldBytes("2", 2) +
                                              qv::FieldBytes("8080", 30) + qv::FieldBytes("8081", 30) +
                                              qv::FieldBytes("5", 2));
    // Rewritten with another mode: pushed again. A 15-character name of no kind sends nothing.
    std::string answer = ShortAnswer();
    answer[26] = 3;
    WriteFileBytes(DataFolder() / "KOLVEN_ZX000001", answer);
    WriteFileBytes(DataFolder() / "KOLVEN_ZS0X0001", answer);
    ASSERT_TRUE(console.WaitFor(2));
    EXPECT_EQ(console.Messages()[1].body.substr(150, 2), qv::FieldBytes("3", 2));
    // The watch reports in order: once a later answer is pushed, the name of
    // no kind has been passed over.
    answer[26] = 4;
    WriteFileBytes(DataFolder() / "KOLVEN_ZS0X0001", answer);
    ASSERT_TRUE(console.WaitFor(3));
    ASSERT_TRUE(Server().pushes.WaitIdle(5s));
    ASSERT_EQ(console.Messages().size(), 3u);
    EXPECT_EQ(console.Messages()[2].body.substr(150, 2), qv::FieldBytes("4", 2));
}

}  // namespace
}  // namespace qvhttp::test
