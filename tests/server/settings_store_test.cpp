#include "server/console/settings_store.h"

#include <gtest/gtest.h>

#include "common/audio/codec_registry.h"
#include "common/password.h"
#include "common/text.h"
#include "manager/settings.h"
#include "tests/server/server_fixture.h"
#include "tests/support/settings_golden.h"

namespace qvhttp::test {
namespace {

using qv::test::ReadFileBytes;
using qv::test::WriteFileBytes;

using qv::test::golden::Bytes;
using qv::test::golden::I32;
using qv::test::golden::Str;

// The full MPEG Layer-3 mono format the codec registry produces at 1000 B/s.
qv::TargetFormat Mp3Target() {
    for (const auto& e : qv::audio::ConvertibleFormats(qv::audio::PcmFormat(2, 16))) {
        if (e.format.formatTag != qv::audio::kTagMp3) continue;
        const std::string block = e.format.Serialize();
        return *qv::TargetFormat::Decode(block);
    }
    ADD_FAILURE() << "no MP3 format in the registry";
    return {};
}

class SettingsStoreTest : public ServerStateTest {
protected:
    fs::path DataFile() const { return DataFolder() / "data"; }

    static qv::SettingsData EveryField() {
        qv::SettingsData d;
        d.users.push_back({"admin", *qv::HashPassword("секрет"), "", "Администратор", 1, 1, 1, 1});
        d.users.push_back({"оператор", *qv::HashPassword("x"), "101;103-105", "смена 2", 1, 0, 1, 0});
        d.users.push_back({"", *qv::HashPassword(""), "", "", 0, 0, 0, 1});
        d.storageRoot = "/srv/записи";
        d.minimumLength = 7;
        d.numberSource = 2;
        d.billingFolder = "/srv/billing";
        d.recordRule = 1;
        d.exclusionList = "200";
        d.inclusionList = "101,102";
        d.zmTargetFormat = qv::TargetFormat::ZmRecorderFormat();
        d.otherTargetFormat = Mp3Target();
        d.retentionDays = 30;
        d.quotaPercent = 85;
        d.transferSplit = 1;
        d.hideList = "555";
        d.logging = 1;
        d.databaseInUse = 1;
        d.databaseFolder = "/srv/db";
        return d;
    }
};

TEST_F(SettingsStoreTest, SaveThenLoadGivesBackEveryField) {
    const qv::SettingsData written = EveryField();
    State().settings = written;
    {
        std::lock_guard lock(State().serverDataLock);
        ASSERT_TRUE(SaveSettings(State()));
    }
    EXPECT_EQ(std::filesystem::status(DataFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ServerState fresh(Options());
    LoadSettings(fresh);
    EXPECT_EQ(fresh.settings, written);
    EXPECT_EQ(fresh.settings.users[1].allowedLines, "101;103-105");
    EXPECT_FALSE(fresh.settings.otherTargetFormat.extra.empty());
}

TEST_F(SettingsStoreTest, AGoldenFileReadsTheSameInTheServerAndTheRecordManager) {
    const std::string pcm = Bytes({1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0});
    const std::string alaw = Bytes({6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0});
    const std::string golden = I32(1) + Str("admin") + Str("pass") + Str("") + Str("Главный") + Bytes({1, 1, 1, 1}) +
                               Str("/srv/rec") + I32(5) + I32(3) + Str("/bill") + I32(0) + Str("101") + Str("") +
                               I32(0) + pcm + I32(0) + alaw + I32(14) + I32(90) + Bytes({1}) + Str("555") +
                               Bytes({0, 1}) + Str("/db");
    WriteFileBytes(DataFile(), golden);

    LoadSettings(State());
    const qv::SettingsData& server = State().settings;
    ASSERT_EQ(server.users.size(), 1u);
    EXPECT_EQ(server.users[0].description, "Главный");
    EXPECT_EQ(server.storageRoot, "/srv/rec");
    EXPECT_EQ(server.numberSource, 3);
    EXPECT_EQ(server.otherTargetFormat.channels, 1);
    EXPECT_EQ(server.retentionDays, 14);
    EXPECT_EQ(server.quotaPercent, 90);
    EXPECT_EQ(server.logging, 0);
    EXPECT_EQ(server.databaseFolder, "/db");

    auto manager = qvmanager::LoadSettingsFiles(DataFolder(), qvmanager::Settings{});
    ASSERT_TRUE(manager.dataRead);
    EXPECT_EQ(manager.settings.data, server);
}

TEST_F(SettingsStoreTest, WithoutDataTheDefaultsOfANewInstallationHold) {
    LoadSettings(State());
    const qv::SettingsData& s = State().settings;
    EXPECT_TRUE(s.users.empty());
    EXPECT_EQ(s.storageRoot, "");
    EXPECT_EQ(s.numberSource, 0);
    EXPECT_EQ(s.retentionDays, 0);
    EXPECT_EQ(s.quotaPercent, 100) << "no quota: a quota of 0 would let retention delete every recording";
    EXPECT_EQ(s.zmTargetFormat, qv::TargetFormat::ZmRecorderFormat());
    EXPECT_EQ(s.otherTargetFormat, qv::TargetFormat::OtherRecorderFormat());
    EXPECT_EQ(s.otherTargetFormat.avgBytesPerSec, 16000u);
}

TEST_F(SettingsStoreTest, ATruncatedOrAbsurdFileIsRefusedLoggedAndTheOldSettingsKept) {
    State().settings = EveryField();
    {
        std::lock_guard lock(State().serverDataLock);
        ASSERT_TRUE(SaveSettings(State()));
    }
    const std::string whole = ReadFileBytes(DataFile());
    const qv::SettingsData before = State().settings;
    struct Case {
        std::string name, bytes, logged;
    };
    for (const Case& c : {Case{"truncated", whole.substr(0, whole.size() - 3), "the database folder"},
                          Case{"absurd user count", I32(0x7FFFFFFF) + std::string(40, '\0'), "user count"},
                          Case{"negative length", I32(0) + I32(-5), "length -5"}}) {
        WriteFileBytes(DataFile(), c.bytes);
        LoadSettings(State());
        EXPECT_EQ(State().settings, before) << c.name;
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.name << "\n" << Log();
    }
    EXPECT_NE(Log().find("Файл настроек не принят"), std::string::npos);
}

TEST_F(SettingsStoreTest, FormatsAreSavedWholeFromTheCodecsOrAsTheyAre) {
    // PCM for ZM and A-law for the others: their 18 bytes, no extra bytes.
    qv::TargetFormat pcm = qv::TargetFormat::ZmRecorderFormat();
    pcm.extra = {'z', 'z'};
    EXPECT_EQ(ZmFormatForSave(pcm).Encode(), qv::TargetFormat::ZmRecorderFormat().Encode());
    EXPECT_EQ(OtherFormatForSave(qv::TargetFormat::OtherRecorderFormat()), qv::TargetFormat::OtherRecorderFormat());

    // An MP3 format held without its extra bytes gets the codec's full block.
    const qv::TargetFormat full = Mp3Target();
    qv::TargetFormat bare = full;
    bare.extra.clear();
    bare.cbSize = 0;
    EXPECT_EQ(OtherFormatForSave(bare), full);
    EXPECT_EQ(OtherFormatForSave(bare).cbSize, full.extra.size());

    // A format no codec produces is saved from its block.
    qv::TargetFormat unknown{{0x9999, 1, 8000, 1234, 1, 0, {'a', 'b'}}, 2};
    EXPECT_EQ(OtherFormatForSave(unknown), unknown);
    EXPECT_EQ(ZmFormatForSave(unknown), unknown);
}

TEST_F(SettingsStoreTest, AClearPasswordOfAnOlderInstallationIsSavedAsAHash) {
    State().settings.users.push_back({"admin", "старый", "", "", 1, 1, 1, 1});
    {
        std::lock_guard lock(State().serverDataLock);
        ASSERT_TRUE(SaveSettings(State()));
    }
    EXPECT_TRUE(qv::IsPasswordHash(State().settings.users[0].password));
    ServerState fresh(Options());
    LoadSettings(fresh);
    ASSERT_EQ(fresh.settings.users.size(), 1u);
    EXPECT_TRUE(qv::VerifyPassword(fresh.settings.users[0].password, "старый"));
    EXPECT_EQ(ReadFileBytes(DataFile()).find(qv::Utf8ToCp1251("старый")), std::string::npos);
}

TEST_F(SettingsStoreTest, AFailedSaveIsLoggedAndMemoryKeepsTheNewValues) {
    // A folder in the file's place: no file can be renamed over it, not even by root.
    fs::create_directories(DataFile() / "keep");
    State().settings.storageRoot = "/new";
    qv::Status saved;
    {
        std::lock_guard lock(State().serverDataLock);
        saved = SaveSettings(State());
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(fs::is_directory(DataFile() / "keep"));
    EXPECT_NE(Log().find("Файл настроек не записан"), std::string::npos) << Log();
    EXPECT_EQ(State().settings.storageRoot, "/new");
}

TEST_F(SettingsStoreTest, SqlServerSettingsAreReadAtStartUpOrLeftEmpty) {
    LoadSqlServerSettings(State());
    EXPECT_EQ(State().sql, qv::SqlServerSettings{});
    ASSERT_TRUE(qv::WriteSqlServerIni(DataFolder() / "sql server.ini", {"db1", true, "sa", "p=w"}));
    LoadSqlServerSettings(State());
    EXPECT_EQ(State().sql, (qv::SqlServerSettings{"db1", true, "sa", "p=w"}));
}

}  // namespace
}  // namespace qvhttp::test
