// qvmanager as a process on a throwaway installation root, with its number
// sources: the capture service's number files in QVService and the billing
// product's Calls.dbf and SwitchPoll01.log give the numbers of the next
// recordings of their lines, in the trailer and in the row.
#include <gtest/gtest.h>

#include <chrono>

#include "common/calls_table.h"
#include "common/ip_call_data_file.h"
#include "common/number_event_file.h"
#include "common/record_trailer.h"
#include "common/text.h"
#include "platform/fs/file_ops.h"
#include "tests/manager/fixtures.h"
#include "tests/manager/numbers/calls_dbf_fixture.h"
#include "tests/support/install_root.h"

namespace {

namespace fs = std::filesystem;
using namespace qvtest;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;

constexpr auto kWait = 60s;

class ManagerNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_.TempData());
        fs::create_directories(root_.ServiceFolder());
        InstallRecorder(root_.DataFolder(), kZmDevice, 0, {{2, "Склад3"}});
        InstallRecorder(root_.DataFolder(), kZwnDevice, 0, {{2, "IP3"}, {3, "IP4"}});
        InstallRecorder(root_.DataFolder(), kZsDevice, 0, {{2, "CO3"}, {3, "CO4"}, {4, "CO5"}});
        WriteSettings(root_.DataFolder(), [&](qv::SettingsData& d) {
            d.storageRoot = Storage().string();
            d.minimumLength = 1;
        });
    }

    void Put(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(qv::platform::WriteFileAtomically(root_.ServiceFolder() / name, bytes));
    }
    // Hands a recording over and waits until it is stored; its stored bytes.
    std::string Store(const std::string& name, const std::string& bytes, const std::string& storedName) {
        HandOver(root_.TempData(), name, bytes);
        const fs::path stored = Storage() / "VoiceData" / "20240305" / storedName;
        EXPECT_TRUE(WaitUntil([&] { return !fs::exists(root_.TempData() / name) && fs::exists(stored); }, kWait))
            << Log();
        return ReadFileBytes(stored);
    }
    std::vector<qv::CallRow> Rows() {
        auto table = qv::CallsTable::Open(root_.DataFolder() / "Records.db", qv::CallsTable::OpenMode::ReadOnly);
        if (!table) return {};
        return table->Select("20240305").value_or(std::vector<qv::CallRow>{});
    }
    std::optional<qv::CallRow> Row(const std::string& co, const std::string& time) {
        for (const qv::CallRow& row : Rows())
            if (row.co == co && row.time == time) return row;
        return std::nullopt;
    }
    std::string Log() const { return ReadFileBytes(root_.DataFolder() / "QVManager.log"); }
    fs::path Storage() const { return root_.root() / "Storage"; }

    qv::test::InstallRoot root_;
};

TEST_F(ManagerNumbers, LineNumberFilesAndNetworkCallFilesReachTheirRecordings) {
    auto manager = root_.Start("qvmanager");

    // ZM line 3: the caller's number reported before the hand-over.
    const std::string number = qv::NumberEventFileName(qv::NumberEventKind::Number, kZmDevice, 3, 1);
    Put(number, qv::NumberFileContent("4951234567", true));
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(root_.ServiceFolder() / number); }, kWait)) << Log();
    const std::string zm = RawRecording(true, 3 * 8000, 1);
    EXPECT_EQ(Store(RawName('0', Start(5, 3, 2024, 9, 15, 0), kZmDevice, 3), zm, "Склад3091500.wav"),
              zm + qv::StoredTrailerBytes("", "", "4951234567"));
    ASSERT_TRUE(WaitUntil([&] { return Row("Склад3", "09:15:00").has_value(); }, kWait)) << Log();
    EXPECT_EQ(Row("Склад3", "09:15:00")->callerId, "4951234567");
    EXPECT_EQ(Row("Склад3", "09:15:00")->number, "");

    // A network call; a 106-byte file and a file named ipx1 are not taken.
    auto call = qv::BuildIpCallDataFile({"05.03.2024 09 20 00", kZwnDevice, 3, "201", "34567", true});
    ASSERT_TRUE(call);
    auto shortCall = qv::BuildIpCallDataFile({"05.03.2024 09 21 00", kZwnDevice, 4, "202", "777", false});
    ASSERT_TRUE(shortCall);
    Put("ipcalldatas1", *call);
    Put("ipcalldatas2", shortCall->substr(0, 106));
    Put("ipx1", *shortCall);
    ASSERT_TRUE(WaitUntil([&] {
        return !fs::exists(root_.ServiceFolder() / "ipcalldatas1") && !fs::exists(root_.ServiceFolder() / "ipcalldatas2");
    }, kWait)) << Log();
    const std::string network = RawRecording(false, 3 * 16000, 2);
    EXPECT_EQ(Store(RawName('0', Start(5, 3, 2024, 9, 20, 0), kZwnDevice, 3), network, "IP3092000.wav"),
              network + qv::StoredTrailerBytes("incoming", "201", "34567"));
    const std::string untouched = RawRecording(false, 3 * 16000, 3);
    EXPECT_EQ(Store(RawName('0', Start(5, 3, 2024, 9, 21, 0), kZwnDevice, 4), untouched, "IP4092100.wav"),
              untouched + qv::StoredTrailerBytes("", "", ""));
    EXPECT_TRUE(fs::exists(root_.ServiceFolder() / "ipx1"));
    EXPECT_NE(Log().find(" Файл ipcalldatas2 не принят"), std::string::npos) << Log();
    ASSERT_TRUE(WaitUntil([&] { return Row("IP3", "09:20:00").has_value(); }, kWait)) << Log();
    EXPECT_EQ(Row("IP3", "09:20:00")->ext, "201");
    EXPECT_EQ(Row("IP3", "09:20:00")->number, "incoming");
    EXPECT_EQ(Row("IP3", "09:20:00")->callerId, "34567");
    EXPECT_EQ(manager.Stop(), 0);
}

TEST_F(ManagerNumbers, BillingRecordsAndTheCollectorLogReachTheNextTrunkRecordings) {
    const fs::path billing = root_.root() / "Tolvamir";
    fs::create_directories(billing);
    const fs::path calls = billing / "Calls.dbf";
    CreateCallsDbf(calls);
    for (int i = 1; i <= 100; ++i) AddBillingCall(calls, NumberedCall(i));
    qv::test::WriteFileBytes(billing / "SwitchPoll01.log", "start\r\n");
    WriteSettings(root_.DataFolder(), [&](qv::SettingsData& d) {
        d.numberSource = 1;
        d.billingFolder = billing.string();
        d.logging = 1;
    });
    auto manager = root_.Start("qvmanager");
    ASSERT_TRUE(WaitUntil([&] { return Log().find(" Старт TolvamirTh ") != std::string::npos; }, kWait)) << Log();
    // Logged once the newest record at start has been taken as seen.

    // The table's records at start are not published: a CO5 recording (the
    // table has CO5 calls) waits its 10 s in vain, while the others go on.
    const std::string co5Name = RawName('0', Start(5, 3, 2024, 9, 59, 0), kZsDevice, 5);
    const std::string co5 = RawRecording(false, 3 * 16000, 6);
    HandOver(root_.TempData(), co5Name, co5);

    // Two records appended in one go: the CO3 one gives the next CO3 recording its numbers.
    const fs::path copy = root_.root() / "calls-new.dbf";
    fs::copy_file(calls, copy);
    BillingCall co3{"R0000101", "CO3", "215", "4957654321", false, "00120", "00001", "84950000000"};
    BillingCall other{"R0000102", "CO9", "216", "111", false, "00120", "00001", ""};
    AddBillingCall(copy, co3);
    AddBillingCall(copy, other);
    fs::rename(copy, calls);
    const std::string trunk = RawRecording(false, 3 * 16000, 4);
    EXPECT_EQ(Store(RawName('0', Start(5, 3, 2024, 10, 0, 0), kZsDevice, 3), trunk, "CO3100000.wav"),
              trunk + qv::StoredTrailerBytes("4957654321", "215", "84950000000"));
    ASSERT_TRUE(WaitUntil([&] { return Row("CO3", "10:00:00").has_value(); }, kWait)) << Log();
    EXPECT_EQ(Row("CO3", "10:00:00")->ext, "215");
    EXPECT_EQ(Row("CO3", "10:00:00")->number, "4957654321");
    EXPECT_EQ(Row("CO3", "10:00:00")->callerId, "84950000000");

    // The collector log, its name in another case: CO after the 16th comma from the end, EXT after the 19th.
    fs::rename(billing / "SwitchPoll01.log", billing / "SWITCHPOLL01.LOG");
    std::string line;
    for (int f = 0; f <= 20; ++f) line += (f ? "," : "") + std::string(f == 5 ? "CO4" : f == 2 ? "217" : "x");
    ASSERT_TRUE(qv::platform::AppendToFile(billing / "SWITCHPOLL01.LOG", line));
    ASSERT_TRUE(WaitUntil([&] { return Log().find(" CO4 217  \n") != std::string::npos; }, kWait)) << Log();
    const std::string second = RawRecording(false, 3 * 16000, 5);
    EXPECT_EQ(Store(RawName('0', Start(5, 3, 2024, 10, 1, 0), kZsDevice, 4), second, "CO4100100.wav"),
              second + qv::StoredTrailerBytes("", "217", ""));

    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(root_.TempData() / co5Name); }, kWait)) << Log();
    EXPECT_EQ(ReadFileBytes(Storage() / "VoiceData" / "20240305" / "CO5095900.wav"), co5 + qv::StoredTrailerBytes("", "", ""));
    EXPECT_NE(Log().find(" Нет новой записи с CO CO5. Есть записи с CO:"), std::string::npos) << Log();
    EXPECT_EQ(manager.Stop(), 0);
}

}  // namespace
