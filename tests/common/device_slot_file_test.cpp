#include "common/device_slot_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "common/text.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using qv::DeviceSlotFile;
using qv::SlotField;
using qv::SlotFileKind;
using Access = DeviceSlotFile::Access;

namespace {

class SlotFileTest : public ::testing::Test {
protected:

    fs::path Install(SlotFileKind kind, std::string content = {}) {
        if (content.empty()) content = qv::NewSlotFileContent(kind);
        const fs::path file = dir_ / qv::SlotLayout(kind).fileName;
        qv::test::WriteFileBytes(file, content);
        return file;
    }

    // Puts `bytes` into record `record` of a file image.
    static void Poke(std::string& image, SlotFileKind kind, std::uint32_t record, std::size_t offset,
                     std::string_view bytes) {
        image.replace(std::size_t(record) * qv::SlotLayout(kind).recordSize + offset, bytes.size(), bytes);
    }

    qv::test::TempFolder tmp_{"qvslot"};

    const fs::path dir_ = tmp_.path();
};

TEST(SlotLayout, SizesAndLineGroupsAsTheFilesHoldThem) {
    struct Expect { SlotFileKind kind; const char* name; std::uint32_t records, size, lines, nameAt; };
    for (const Expect& e : {Expect{SlotFileKind::ZS, "ZS", 5, 2001, 30, 27}, Expect{SlotFileKind::ZM, "ZM", 25, 501, 4, 23},
                            Expect{SlotFileKind::ZK, "ZK", 25, 501, 8, 23}, Expect{SlotFileKind::ZWN, "ZWN", 5, 1026, 40, 23}}) {
        const qv::SlotFileLayout& layout = qv::SlotLayout(e.kind);
        EXPECT_EQ(layout.fileName, e.name);
        EXPECT_EQ(layout.records, e.records);
        EXPECT_EQ(layout.recordSize, e.size);
        auto names = qv::FindSlotField(e.kind, SlotField::LineName);
        ASSERT_TRUE(names);
        EXPECT_EQ(names->offset, e.nameAt);
        EXPECT_EQ(names->count, e.lines);
        EXPECT_EQ(names->stride, 19u);
        EXPECT_EQ(names->width, 16u);
        EXPECT_EQ(qv::FindSlotField(e.kind, SlotField::Presence)->offset, 3u);
        EXPECT_EQ(qv::FindSlotField(e.kind, SlotField::DeviceId)->offset, 5u);
        EXPECT_EQ(qv::FindSlotField(e.kind, SlotField::DeviceId)->width, 15u);
        // No two fields share a byte, and every field lies inside the record.
        std::set<std::uint32_t> used;
        for (const qv::SlotFieldPlace& place : layout.fields)
            for (std::uint32_t i = 0; i < place.count; ++i)
                for (std::uint32_t b = 0; b < place.width; ++b) {
                    const std::uint32_t at = place.offset + i * place.stride + b;
                    EXPECT_LT(at, layout.recordSize);
                    EXPECT_TRUE(used.insert(at).second) << e.name << " byte " << at;
                }
    }
    EXPECT_EQ(qv::FindSlotField(SlotFileKind::ZS, SlotField::SyncQuality)->offset, 44u);
    EXPECT_EQ(qv::FindSlotField(SlotFileKind::ZS, SlotField::LearnRequest)->offset, 63u);
    EXPECT_EQ(qv::FindSlotField(SlotFileKind::ZS, SlotField::ExtensionLines)->offset, 82u);
    EXPECT_EQ(qv::FindSlotField(SlotFileKind::ZM, SlotField::ExtensionLines)->offset, 98u);
    EXPECT_FALSE(qv::FindSlotField(SlotFileKind::ZK, SlotField::LineFlag));
    EXPECT_FALSE(qv::FindSlotField(SlotFileKind::ZM, SlotField::LearnRequest));
}

TEST(SlotLayout, FileForEveryKind) {
    EXPECT_EQ(qv::SlotFileFor(qv::DeviceKind::ZSX), SlotFileKind::ZS);
    EXPECT_EQ(qv::SlotFileFor(qv::DeviceKind::ZM4), SlotFileKind::ZM);
    EXPECT_EQ(qv::SlotFileFor(qv::DeviceKind::ZKX), SlotFileKind::ZK);
    EXPECT_EQ(qv::SlotFileFor(qv::DeviceKind::Z1W), SlotFileKind::ZWN);
}

TEST(SlotLayout, NewInstallationRecordsByteForByte) {
    // A ZM record built by hand: blanks, absent, four line flags '-', quality 0, trunk lines.
    std::string zm(501, ' ');
    zm[3] = '-';
    for (int k = 0; k < 4; ++k) zm[21 + 19 * k] = '-';
    zm[97] = '\0';
    zm[98] = '-';
    // A ZS record: idle bytes 0, no signal, quality 0, no learn request, trunk lines.
    std::string zs(2001, ' ');
    zs[3] = '-';
    zs[21] = zs[23] = '\0';
    zs[25] = '-';
    zs[44] = '\0';
    zs[63] = '-';
    zs[82] = '-';
    std::string zk(501, ' ');
    zk[3] = '-';
    zk[97] = '\0';
    zk[98] = '-';
    std::string zwn(1026, ' ');
    zwn[3] = '-';
    zwn[97] = '\0';
    zwn[98] = '-';
    struct Expect { SlotFileKind kind; const std::string& record; int records; };
    for (const Expect& e : {Expect{SlotFileKind::ZM, zm, 25}, Expect{SlotFileKind::ZS, zs, 5},
                            Expect{SlotFileKind::ZK, zk, 25}, Expect{SlotFileKind::ZWN, zwn, 5}}) {
        std::string expected;
        for (int i = 0; i < e.records; ++i) expected += e.record;
        EXPECT_EQ(qv::NewSlotFileContent(e.kind), expected) << qv::SlotLayout(e.kind).fileName;
    }
}

TEST_F(SlotFileTest, ClaimWritesChangeExactlyTheirBytes) {
    // Record 3 of ZM holds stale names; the other records are new.
    std::string image = qv::NewSlotFileContent(SlotFileKind::ZM);
    for (int k = 0; k < 4; ++k) Poke(image, SlotFileKind::ZM, 3, 23 + 19 * k, "stale name xxxxx");
    Poke(image, SlotFileKind::ZM, 3, 21, "+");
    const fs::path file = Install(SlotFileKind::ZM, image);

    auto slots = DeviceSlotFile::Open(dir_, SlotFileKind::ZM, Access::Update);
    ASSERT_TRUE(slots) << slots.error().message;
    ASSERT_TRUE(slots->WriteByte(3, SlotField::Presence, 0, '+'));
    ASSERT_TRUE(slots->WriteText(3, SlotField::DeviceId, 0, "KOLVEN_ZM000042"));
    for (std::uint32_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(slots->WriteByte(3, SlotField::LineFlag, k, '-'));
        ASSERT_TRUE(slots->WriteText(3, SlotField::LineName, k, ""));
    }
    ASSERT_TRUE(slots->WriteByte(3, SlotField::ExtensionLines, 0, '-'));
    ASSERT_TRUE(slots->WriteByte(3, SlotField::SyncQuality, 0, 100));

    std::string expected = qv::NewSlotFileContent(SlotFileKind::ZM);
    Poke(expected, SlotFileKind::ZM, 3, 3, "+");
    Poke(expected, SlotFileKind::ZM, 3, 5, "KOLVEN_ZM000042");
    Poke(expected, SlotFileKind::ZM, 3, 97, "\x64");
    EXPECT_EQ(qv::test::ReadFileBytes(file), expected);
}

TEST_F(SlotFileTest, LineFieldsOfZsAndZkAtTheirStride) {
    const fs::path zs = Install(SlotFileKind::ZS);
    const fs::path zk = Install(SlotFileKind::ZK);
    {
        auto file = DeviceSlotFile::Open(dir_, SlotFileKind::ZS, Access::Update);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->WriteText(4, SlotField::LineName, 29, "Line thirty"));
        ASSERT_TRUE(file->WriteByte(4, SlotField::IdleByte1, 0, 0xD5));
        ASSERT_TRUE(file->WriteByte(4, SlotField::IdleByte2, 0, 0x54));
        ASSERT_TRUE(file->WriteByte(4, SlotField::LearnRequest, 0, '+'));
        auto other = DeviceSlotFile::Open(dir_, SlotFileKind::ZK, Access::Update);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->WriteText(24, SlotField::LineName, 7, "port 4 pair 2"));
    }
    std::string expectZs = qv::NewSlotFileContent(SlotFileKind::ZS);
    Poke(expectZs, SlotFileKind::ZS, 4, 27 + 19 * 29, "Line thirty     ");
    Poke(expectZs, SlotFileKind::ZS, 4, 21, "\xD5");
    Poke(expectZs, SlotFileKind::ZS, 4, 23, "\x54");
    Poke(expectZs, SlotFileKind::ZS, 4, 63, "+");
    EXPECT_EQ(qv::test::ReadFileBytes(zs), expectZs);
    std::string expectZk = qv::NewSlotFileContent(SlotFileKind::ZK);
    Poke(expectZk, SlotFileKind::ZK, 24, 23 + 19 * 7, "port 4 pair 2   ");
    EXPECT_EQ(qv::test::ReadFileBytes(zk), expectZk);
    EXPECT_EQ(fs::file_size(zs), 10005u);
    EXPECT_EQ(fs::file_size(zk), 12525u);
}

TEST_F(SlotFileTest, TextFieldsAreWindows1251CutAtTheirWidth) {
    Install(SlotFileKind::ZWN);
    auto file = DeviceSlotFile::Open(dir_, SlotFileKind::ZWN, Access::Update);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->WriteText(0, SlotField::LineName, 39, "Приёмная бухгалтерии"));
    auto raw = file->Read(0, SlotField::LineName, 39);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, qv::Utf8ToCp1251("Приёмная бухгалт"));
    EXPECT_EQ(*file->ReadText(0, SlotField::LineName, 39), "Приёмная бухгалт");
    // A name padded with zero bytes reads up to the first zero, trimmed.
    ASSERT_TRUE(file->Write(0, SlotField::LineName, 0, std::string(" Office 7\0\0\0\0\0\0\0", 16)));
    EXPECT_EQ(*file->ReadText(0, SlotField::LineName, 0), "Office 7");
}

TEST_F(SlotFileTest, LookupSearchesEveryRecord) {
    std::string image = qv::NewSlotFileContent(SlotFileKind::ZK);
    Poke(image, SlotFileKind::ZK, 1, 5, "KOLVEN_ZK000001");
    Poke(image, SlotFileKind::ZK, 2, 5, "  KOLVEN_ZK0002");   // preceded by blanks
    Poke(image, SlotFileKind::ZK, 3, 5, std::string("KOLVEN_ZK0003\0\0", 15));  // zero padded
    Poke(image, SlotFileKind::ZK, 20, 5, "KOLVEN_ZK0X0020");  // beyond the first 15 records
    Poke(image, SlotFileKind::ZK, 22, 5, "KOLVEN_ZK000001");  // a duplicate of record 1
    Poke(image, SlotFileKind::ZK, 0, 5, std::string(15, '\0'));  // zero bytes: free
    Install(SlotFileKind::ZK, image);
    auto file = DeviceSlotFile::Open(dir_, SlotFileKind::ZK, Access::Read);
    ASSERT_TRUE(file) << file.error().message;

    struct Case { const char* id; std::optional<std::uint32_t> known; };
    for (const Case& c : {Case{"KOLVEN_ZK000001", 1u}, Case{"KOLVEN_ZK0002", 2u}, Case{"KOLVEN_ZK0003", 3u},
                          Case{"KOLVEN_ZK0X0020", 20u}, Case{"KOLVEN_ZK000001 ", 1u}, Case{"KOLVEN_ZK000099", std::nullopt}}) {
        auto lookup = file->Lookup(c.id);
        ASSERT_TRUE(lookup);
        EXPECT_EQ(lookup->known, c.known) << c.id;
        EXPECT_EQ(lookup->lowestFree, 0u);
    }
    EXPECT_EQ(*file->FindSlot("KOLVEN_ZK0X0020"), 20u);
    EXPECT_EQ(*file->FindFreeSlot(), 0u);
    EXPECT_EQ(*file->FindSlot(""), std::nullopt);
}

TEST_F(SlotFileTest, LowestFreeRecordIncludingTheLastOne) {
    std::string image = qv::NewSlotFileContent(SlotFileKind::ZS);
    for (std::uint32_t r = 0; r < 4; ++r) Poke(image, SlotFileKind::ZS, r, 5, "KOLVEN_ZS00000" + std::to_string(r));
    Install(SlotFileKind::ZS, image);
    {
        auto file = DeviceSlotFile::Open(dir_, SlotFileKind::ZS, Access::Update);
        ASSERT_TRUE(file);
        EXPECT_EQ(*file->FindFreeSlot(), 4u);  // only the last record is free
        ASSERT_TRUE(file->WriteText(4, SlotField::DeviceId, 0, "KOLVEN_ZS000004"));
        auto lookup = file->Lookup("KOLVEN_ZS000009");
        ASSERT_TRUE(lookup);
        EXPECT_EQ(lookup->known, std::nullopt);
        EXPECT_EQ(lookup->lowestFree, std::nullopt);  // all records taken
    }
}

TEST_F(SlotFileTest, MissingOrShortFileIsRefusedAndNeverWritten) {
    // Missing: an error, and no file appears.
    auto missing = DeviceSlotFile::Open(dir_, SlotFileKind::ZM, Access::Update);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("ZM"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "ZM"));

    // Short by one byte: refused as a whole, the file stays as it was.
    std::string shortImage = qv::NewSlotFileContent(SlotFileKind::ZM);
    shortImage.pop_back();
    const fs::path file = Install(SlotFileKind::ZM, shortImage);
    for (Access access : {Access::Read, Access::Update}) {
        auto opened = DeviceSlotFile::Open(dir_, SlotFileKind::ZM, access);
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().message.find("12524"), std::string::npos) << opened.error().message;
    }
    EXPECT_EQ(qv::test::ReadFileBytes(file), shortImage);
}

TEST_F(SlotFileTest, FileShortenedAfterTheOpenIsNotExtended) {
    const fs::path path = Install(SlotFileKind::ZWN);
    auto file = DeviceSlotFile::Open(dir_, SlotFileKind::ZWN, Access::Update);
    ASSERT_TRUE(file);
    fs::resize_file(path, 1026);  // only record 0 remains
    EXPECT_TRUE(file->WriteByte(0, SlotField::Presence, 0, '+'));
    EXPECT_FALSE(file->WriteByte(4, SlotField::Presence, 0, '+'));
    EXPECT_EQ(fs::file_size(path), 1026u);
    EXPECT_FALSE(file->Read(4, SlotField::Presence));
}

TEST_F(SlotFileTest, BadFieldAccessesAreErrorsThatWriteNothing) {
    const fs::path path = Install(SlotFileKind::ZK);
    const std::string before = qv::test::ReadFileBytes(path);
    auto file = DeviceSlotFile::Open(dir_, SlotFileKind::ZK, Access::Update);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->WriteByte(0, SlotField::LineFlag, 0, '+'));      // no such field in ZK
    EXPECT_FALSE(file->WriteText(0, SlotField::LineName, 8, "nine"));   // ZK has 8 lines
    EXPECT_FALSE(file->WriteByte(25, SlotField::Presence, 0, '+'));     // 25 records, 0 to 24
    EXPECT_FALSE(file->Write(0, SlotField::DeviceId, 0, "short"));      // not the field's width
    EXPECT_FALSE(file->Write(0, SlotField::LineName, 0, std::string(17, 'x')));
    EXPECT_FALSE(file->ReadText(0, SlotField::LearnRequest));
    EXPECT_FALSE(file->ReadRecord(25));
    EXPECT_EQ(qv::test::ReadFileBytes(path), before);

    auto reader = DeviceSlotFile::Open(dir_, SlotFileKind::ZK, Access::Read);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->WriteByte(0, SlotField::Presence, 0, '+'));  // opened for reading
    EXPECT_EQ(qv::test::ReadFileBytes(path), before);
    EXPECT_EQ(reader->ReadRecord(24)->size(), 501u);
}

TEST(SlotFieldOffset, AbsoluteOffsets) {
    EXPECT_EQ(*qv::SlotFieldOffset(SlotFileKind::ZS, 2, SlotField::LineName, 1), 2u * 2001 + 27 + 19);
    EXPECT_EQ(*qv::SlotFieldOffset(SlotFileKind::ZM, 24, SlotField::LineFlag, 3), 24u * 501 + 21 + 57);
    EXPECT_EQ(*qv::SlotFieldOffset(SlotFileKind::ZWN, 1, SlotField::SyncQuality), 1026u + 97);
    EXPECT_FALSE(qv::SlotFieldOffset(SlotFileKind::ZWN, 5, SlotField::Presence));
}

}  // namespace
