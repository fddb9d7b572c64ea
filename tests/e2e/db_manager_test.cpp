// qvmanager as a process on a throwaway installation root with the records
// database the installation creates: a stored recording gets its CallsTable
// row, an unreachable SQL Server is logged and changes nothing else, and the
// retention thread the settings start deletes an old recording with its row.
#include <gtest/gtest.h>

#include <chrono>

#include "common/calls_table.h"
#include "common/record_trailer.h"
#include "common/sql_server_ini.h"
#include "tests/manager/fixtures.h"
#include "tests/support/install_root.h"

namespace {

namespace fs = std::filesystem;
using namespace qvtest;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;
using qv::test::WriteFileBytes;

constexpr auto kWait = 60s;

class DbManager : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_.TempData());
        InstallRecorder(root_.DataFolder(), kZsDevice, 0, {{4, "Sales 1"}});
    }

    std::vector<qv::CallRow> Rows(const std::string& date) {
        auto table = qv::CallsTable::Open(root_.DataFolder() / "Records.db", qv::CallsTable::OpenMode::ReadOnly);
        if (!table) return {};
        return table->Select(date).value_or(std::vector<qv::CallRow>{});
    }
    std::string Log() const { return ReadFileBytes(root_.DataFolder() / "QVManager.log"); }
    fs::path Storage() const { return root_.root() / "Storage"; }

    qv::test::InstallRoot root_;
};

TEST_F(DbManager, AStoredRecordingHasItsRowAndAnUnreachableServerIsOnlyLogged) {
    // Nothing listens on port 1 of this host; the password must not reach the log.
    ASSERT_TRUE(qv::WriteSqlServerIni(root_.DataFolder() / "sql server.ini", {"127.0.0.1:1", false, "sa", "Pa55-w0rd!"}));
    auto manager = root_.Start("qvmanager");

    const std::string name = RawName('0', Start(5, 3, 2024, 9, 15, 0), kZsDevice, 5);
    const std::string bytes = RawRecording(false, 3 * 16000, 1);
    HandOver(root_.TempData(), name, bytes);
    const fs::path stored = Storage() / "VoiceData" / "20240305" / "Sales 1091500.wav";
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(root_.TempData() / name) && fs::exists(stored); }, kWait)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return Rows("20240305").size() == 1; }, kWait)) << Log();

    qv::CallRow expected;
    expected.co = "Sales 1";
    expected.date = "20240305";
    expected.time = "09:15:00";
    expected.length = "00:00:03";
    EXPECT_EQ(Rows("20240305").at(0), expected);
    EXPECT_EQ(ReadFileBytes(stored), bytes + GoldenEmptyTrailer());

    ASSERT_TRUE(WaitUntil([&] { return Log().find("Строка SQL Server для записи Sales 1091500.wav") != std::string::npos; },
                          kWait))
        << Log();
    EXPECT_EQ(Log().find("Pa55-w0rd!"), std::string::npos);
    EXPECT_EQ(manager.Stop(), 0);
}

TEST_F(DbManager, RetentionStartedByTheSettingsDeletesOldRecordingsWithTheirRows) {
    // An old day folder: one deletable recording, one kept by its mark.
    const fs::path old = Storage() / "VoiceData" / "20000105";
    fs::create_directories(old);
    std::string deletable = qv::StoredTrailerBytes("", "", ""), kept = deletable;
    kept[0] = 'N';
    WriteFileBytes(old / "Sales 1091500.wav", RawRecording(false, 16000) + deletable);
    WriteFileBytes(old / "Sales 1101500.wav", RawRecording(false, 16000) + kept);
    {
        auto table = qv::CallsTable::Open(root_.DataFolder() / "Records.db", qv::CallsTable::OpenMode::Existing);
        ASSERT_TRUE(table);
        qv::CallRow row;
        row.co = "Sales 1";
        row.date = "20000105";
        row.time = "09:15:00";
        row.length = "00:00:01";
        qv::CallRow second = row;
        second.time = "10:15:00";
        ASSERT_TRUE(table->InsertAll({row, second}));
    }
    WriteSettings(root_.DataFolder(), [](qv::SettingsData& d) { d.retentionDays = 30; });
    auto manager = root_.Start("qvmanager");

    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(old / "Sales 1091500.wav") && Rows("20000105").size() == 1; },
                          kWait))
        << Log();
    EXPECT_TRUE(fs::exists(old / "Sales 1101500.wav"));
    EXPECT_EQ(Rows("20000105").at(0).time, "10:15:00");
    EXPECT_EQ(manager.Stop(), 0);
}

}  // namespace
