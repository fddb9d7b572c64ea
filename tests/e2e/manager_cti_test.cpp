// qvmanager as a process with the stand-in CTI helper: the helper's events
// are paired into calls that give the next trunk recording of their line its
// extension and number, a transferred call is stored as one segment per
// extension, and D-channel files give their numbers to the next recording of
// their line.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "common/calls_table.h"
#include "common/dchannel_file.h"
#include "common/text.h"
#include "platform/fs/file_ops.h"
#include "platform/process/process.h"
#include "tests/manager/fixtures.h"
#include "tests/support/install_root.h"

namespace {

namespace fs = std::filesystem;
using namespace qvtest;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;

constexpr auto kWait = 60s;
constexpr const char* kZsxDevice = "KOLVEN_ZS0X0321";

class ManagerCti : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_.TempData());
        InstallRecorder(root_.DataFolder(), kZsDevice, 0, {{11, "12"}});
        InstallRecorder(root_.DataFolder(), kZsxDevice, 1, {{6, "Trunk7"}});
        root_.InstallProgram(qv::test::BuiltProgram("qvcti"), root_.HttpFolder(), "qvcti");
    }

    void Settings(int numberSource, bool split) {
        WriteSettings(root_.DataFolder(), [&](qv::SettingsData& d) {
            d.storageRoot = Storage().string();
            d.minimumLength = 1;
            d.numberSource = numberSource;
            d.transferSplit = split ? 1 : 0;
            d.logging = 1;
        });
    }

    // Plays `script` with the installed helper; it keeps running until the test ends.
    void PlayCti(const std::string& script) {
        qv::test::WriteFileBytes(root_.root() / "calls.scn", script);
        qv::platform::SpawnOptions options;
        options.args = {(root_.root() / "calls.scn").string()};
        options.stdoutPath = (root_.root() / "qvcti.out").string();
        auto pid = qv::platform::SpawnProcess((root_.HttpFolder() / "qvcti").string(), options);
        ASSERT_TRUE(pid);
        cti_ = qv::test::ChildProcess(*pid);
    }

    // A recording that began `secondsAgo` seconds ago and lasted `seconds`, handed over now.
    std::pair<std::string, qv::RecordingStart> HandOverRecent(const std::string& device, int line, int secondsAgo,
                                                              int seconds, std::uint32_t seed) {
        const std::time_t began = std::time(nullptr) - secondsAgo;
        std::tm t{};
        localtime_r(&began, &t);
        const qv::RecordingStart start = Start(t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        const std::string bytes = RawRecording(false, static_cast<std::uint32_t>(seconds) * 16000, seed);
        HandOver(root_.TempData(), RawName('0', start, device, line), bytes);
        return {bytes, start};
    }

    std::vector<qv::CallRow> RowsOf(const std::string& co) {
        std::vector<qv::CallRow> rows;
        auto table = qv::CallsTable::Open(root_.DataFolder() / "Records.db", qv::CallsTable::OpenMode::ReadOnly);
        if (!table) return rows;
        for (const std::string& day : DayFolders())
            for (const qv::CallRow& row : table->Select(day).value_or(std::vector<qv::CallRow>{}))
                if (row.co == co) rows.push_back(row);
        return rows;
    }
    std::vector<std::string> DayFolders() {
        std::vector<std::string> days;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Storage() / "VoiceData", ec)) days.push_back(entry.path().filename());
        return days;
    }
    std::string Log() const { return ReadFileBytes(root_.DataFolder() / "QVManager.log"); }
    fs::path Storage() const { return root_.root() / "Storage"; }

    qv::test::InstallRoot root_;
    qv::test::ChildProcess cti_;
};

TEST_F(ManagerCti, APairedCallGivesTheNextRecordingOfItsLineItsExtensionAndNumber) {
    Settings(3, false);
    auto manager = root_.Start("qvmanager");
    PlayCti("at 0 cal CO12 77 5123 EXT201\nat 0.2 cal EXT201 77 5123 CO12\nat 1.5 del CO12 77\n");
    const fs::path ctiLog = root_.DataFolder() / "QVCti.log";
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(ctiLog).empty(); }, kWait)) << Log();
    const std::string logLine = ReadFileBytes(ctiLog);
    EXPECT_EQ(logLine.size(), 6u * 20 + 2);
    EXPECT_EQ(logLine.substr(20, 80), std::string("CO12") + std::string(16, ' ') + "201" + std::string(17, ' ') +
                                          "incoming" + std::string(12, ' ') + "5123" + std::string(16, ' '));

    const auto [audio, start_] = HandOverRecent(kZsDevice, 12, 4, 3, 7);
    ASSERT_TRUE(WaitUntil([&] { return RowsOf("12").size() == 1; }, kWait)) << Log();
    const qv::CallRow row = RowsOf("12")[0];
    EXPECT_EQ(row.ext, "201");
    EXPECT_EQ(row.number, "incoming");
    EXPECT_EQ(row.callerId, "5123");
    const fs::path stored = Storage() / "VoiceData" / row.date / ("12" + row.time.substr(0, 2) + row.time.substr(3, 2) +
                                                                 row.time.substr(6, 2) + ".wav");
    // The trailer, byte for byte: keep mark and "NUM", the number (35), the
    // extension index byte 0, "CMT" and an empty comment (28), "ICID" and the
    // caller (28), "IEXT" and the extensions (93), all blank-padded.
    auto padded = [](std::string text, std::size_t width) { return text + std::string(width - text.size(), ' '); };
    const std::string trailer = "INUM" + padded("incoming", 35) + std::string(1, '\0') + "CMT" + padded("", 28) +
                                "ICID" + padded("5123", 28) + "IEXT" + padded("201", 93);
    ASSERT_EQ(trailer.size(), 200u);
    EXPECT_EQ(ReadFileBytes(stored), audio + trailer) << stored;
    EXPECT_EQ(manager.Stop(), 0);
}

TEST_F(ManagerCti, ACallTransferredFromOneExtensionToAnotherIsStoredAsTwoSegments) {
    Settings(3, true);
    auto manager = root_.Start("qvmanager");
    PlayCti(
        "at 0 cal CO12 77 5123 EXT201\nat 0.2 cal EXT201 77 5123 CO12\n"
        "at 2.5 cal EXT202 77 5123 CO12\nat 4 del CO12 77\n");
    const fs::path ctiLog = root_.DataFolder() / "QVCti.log";
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(ctiLog).size() == 2 * (6u * 20 + 2); }, kWait)) << Log();

    // The recording began before the first event and ends now, after the transfer.
    HandOverRecent(kZsDevice, 12, 8, 8, 9);
    ASSERT_TRUE(WaitUntil([&] { return RowsOf("12").size() == 2; }, kWait)) << Log();
    std::vector<qv::CallRow> rows = RowsOf("12");
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.iext < b.iext; });
    EXPECT_EQ(rows[0].iext, 0);
    EXPECT_EQ(rows[0].ext, "201");
    EXPECT_EQ(rows[1].iext, 1);
    EXPECT_EQ(rows[1].ext, "202");
    EXPECT_LT(rows[0].time, rows[1].time) << "the second segment starts at the transfer";
    EXPECT_EQ(manager.Stop(), 0);
}

TEST_F(ManagerCti, ADChannelFileGivesItsNumbersToTheNextRecordingOfItsLine) {
    Settings(0, false);
    auto manager = root_.Start("qvmanager");
    const std::string name = qv::DChannelFileName(kZsxDevice, 3);
    ASSERT_TRUE(qv::platform::WriteFileAtomically(root_.ServiceFolder() / name, qv::BuildDChannelFile({7, "201", "5123"})));
    const fs::path dchLog = root_.DataFolder() / "DCh.log";
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(dchLog).empty(); }, kWait)) << Log();
    EXPECT_FALSE(fs::exists(root_.ServiceFolder() / name));

    HandOverRecent(kZsxDevice, 7, 4, 3, 11);
    ASSERT_TRUE(WaitUntil([&] { return RowsOf("Trunk7").size() == 1; }, kWait)) << Log();
    const qv::CallRow row = RowsOf("Trunk7")[0];
    EXPECT_EQ(row.ext, "201");
    EXPECT_EQ(row.number, "5123");
    EXPECT_EQ(manager.Stop(), 0);
}

}  // namespace
