// The record manager's start after an outage: recordings handed over while
// no manager ran wait in TempData, and the number files the capture service
// wrote for them wait in its folder. The restarted manager (TForm1 with its
// real number sources and imports, on a throwaway root) must have read those
// files before its movers store the recordings, so each one is stored with
// its numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "common/dchannel_file.h"
#include "common/ip_call_data_file.h"
#include "common/number_event_file.h"
#include "common/record_trailer.h"
#include "common/root_folder.h"
#include "manager/manager_form.h"
#include "manager/numbers/cti_th.h"
#include "manager/numbers/number_sources.h"
#include "platform/fs/file_ops.h"
#include "tests/manager/fixtures.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {
namespace {

namespace fs = std::filesystem;
using namespace qvtest;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;

constexpr int kZmLines = 4;  // a ZM records four lines

struct Waiting {
    std::string rawName, storedName, bytes, trailer;
};

class ManagerStart : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data_ / std::string(qv::kTempDataFolderName));
        fs::create_directories(service_);
        fs::create_directories(locks_);
        fs::create_directories(storage_);
        std::map<std::uint32_t, std::string> zmLines;
        for (int line = 1; line <= kZmLines; ++line) zmLines[line - 1] = "Склад" + std::to_string(line);
        InstallRecorder(data_, kZmDevice, 0, zmLines);
        InstallRecorder(data_, kZsDevice, 0, {{2, "CO3"}});
        InstallRecorder(data_, kZwnDevice, 0, {{2, "IP3"}});
        WriteSettings(data_, [&](qv::SettingsData& d) {
            d.storageRoot = storage_.string();
            d.minimumLength = 1;
        });
    }

    void PutNumberFile(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(qv::platform::WriteFileAtomically(service_ / name, bytes));
    }
    // A recording handed over into TempData, expected stored with `trailer`.
    void Wait(const std::string& rawName, const std::string& storedName, std::string bytes, std::string trailer) {
        HandOver(data_ / std::string(qv::kTempDataFolderName), rawName, bytes);
        waiting_.push_back({rawName, storedName, std::move(bytes), std::move(trailer)});
    }
    // Every waiting recording left TempData and is stored with its audio
    // and its expected trailer.
    void ExpectEveryWaitingRecordingStored() {
        const fs::path day = storage_ / "VoiceData" / "20240305";
        for (const Waiting& w : waiting_) {
            SCOPED_TRACE(w.storedName);
            ASSERT_TRUE(WaitUntil(
                [&] { return !fs::exists(data_ / "TempData" / w.rawName) && fs::exists(day / w.storedName); }, 20s))
                << Log();
            const std::string stored = ReadFileBytes(day / w.storedName);
            ASSERT_EQ(stored.size(), w.bytes.size() + w.trailer.size());
            EXPECT_TRUE(stored.starts_with(w.bytes)) << "the audio is kept";
            EXPECT_EQ(stored.substr(w.bytes.size()), w.trailer) << "the trailer has the call's numbers\n" << Log();
        }
    }

    // The manager as qvmanager's main() puts it together.
    void StartManager() {
        ManagerOptions options;
        options.dataFolder = data_;
        options.lockFolder = locks_;
        options.durableStores = false;
        numbers_ = std::make_unique<NumberSources>(data_, service_);
        numbers_->Wire(options);
        options.tasks.cti = [this](const Settings&) -> std::unique_ptr<BackgroundTask> {
            cti::CtiThOptions cti;
            cti.serviceFolder = service_;
            cti.dataFolder = data_;
            cti.lists = &numbers_->lists();
            cti.settings = &form_->settings();
            cti.log = &form_->log();
            return std::make_unique<cti::CtiTh>(cti);
        };
        form_ = std::make_unique<TForm1>(options);
        ASSERT_TRUE(form_->FormCreate());
    }

    std::string Log() const { return ReadFileBytes(data_ / "QVManager.log"); }

    qv::test::TempFolder tmp_{"qv-manager-start"};
    fs::path data_ = tmp_.path() / "QVManager", service_ = tmp_.path() / "QVService", locks_ = tmp_.path() / ".locks",
             storage_ = tmp_.path() / "Storage";
    std::vector<Waiting> waiting_;
    std::unique_ptr<NumberSources> numbers_;
    std::unique_ptr<TForm1> form_;
};

TEST_F(ManagerStart, RecordingsThatWaitedForTheManagerAreStoredWithTheNumbersThatWaitedWithThem) {
    // Every analogue line: the number its call reported, then the recording.
    // An incoming call reports the caller's number once; an outgoing one a
    // file per dialled digit with the digits up to it (the service's counter
    // going round from 99 to 0 meanwhile), so only the last has them all.
    int counter = 96;
    for (int line = 1; line <= kZmLines; ++line) {
        const bool incoming = line % 2 == 1;
        const std::string number = "49512345" + std::to_string(10 + line);
        for (std::size_t digits = incoming ? number.size() : 0; digits <= number.size(); ++digits) {
            PutNumberFile(qv::NumberEventFileName(qv::NumberEventKind::Number, kZmDevice, line, counter),
                          qv::NumberFileContent(number.substr(0, digits), incoming));
            counter = (counter + 1) % 100;
            std::this_thread::sleep_for(5ms);  // one file per clock tick of the file system at most
        }
        Wait(RawName('0', Start(5, 3, 2024, 9, 10, line), kZmDevice, line),
             "Склад" + std::to_string(line) + "09100" + std::to_string(line) + ".wav",
             RawRecording(true, 3 * 8000, line),
             incoming ? qv::StoredTrailerBytes("", "", number) : qv::StoredTrailerBytes(number, "", ""));
    }
    // A trunk call with the SETUP of its D-channel.
    PutNumberFile(qv::DChannelFileName(kZsDevice, 7), qv::BuildDChannelFile({3, "2201", "4951234567"}));
    Wait(RawName('0', Start(5, 3, 2024, 9, 20, 0), kZsDevice, 3), "CO3092000.wav", RawRecording(false, 3 * 16000, 20),
         qv::StoredTrailerBytes("4951234567", "2201", ""));
    // A network call with its IpCallDataFile.
    auto call = qv::BuildIpCallDataFile({"05.03.2024 09 30 00", kZwnDevice, 3, "201", "305", false});
    ASSERT_TRUE(call);
    PutNumberFile("ipcalldatas4", *call);
    Wait(RawName('0', Start(5, 3, 2024, 9, 30, 0), kZwnDevice, 3), "IP3093000.wav", RawRecording(false, 3 * 16000, 30),
         qv::StoredTrailerBytes("305", "201", ""));

    StartManager();
    ExpectEveryWaitingRecordingStored();
    EXPECT_TRUE(fs::is_empty(service_)) << "every number file was taken";
}

TEST_F(ManagerStart, ARecordingWithoutAWaitingNumberFileIsStoredWithoutNumbers) {
    // The start waits for nothing that is not there: a recording whose
    // number file was never written is stored as it is.
    Wait(RawName('0', Start(5, 3, 2024, 9, 10, 1), kZmDevice, 1), "Склад1091001.wav", RawRecording(true, 3 * 8000, 1),
         qv::StoredTrailerBytes("", "", ""));
    StartManager();
    const fs::path stored = storage_ / "VoiceData" / "20240305" / waiting_[0].storedName;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(stored); }, 20s)) << Log();
    EXPECT_EQ(ReadFileBytes(stored).substr(waiting_[0].bytes.size()), waiting_[0].trailer);
}

TEST_F(ManagerStart, NumbersAKilledManagerHadReadComeBackForTheRecordingsHandedOverLater) {
    // The first manager reads the numbers of three calls still in progress
    // and deletes their files; it is killed before their recordings come.
    PutNumberFile(qv::NumberEventFileName(qv::NumberEventKind::Number, kZmDevice, 2, 11),
                  qv::NumberFileContent("2201", false));
    PutNumberFile(qv::DChannelFileName(kZsDevice, 12), qv::BuildDChannelFile({3, "2202", "4951234567"}));
    auto call = qv::BuildIpCallDataFile({"05.03.2024 09 30 00", kZwnDevice, 3, "201", "305", true});
    ASSERT_TRUE(call);
    PutNumberFile("ipcalldatas13", *call);
    StartManager();
    ASSERT_TRUE(WaitUntil([&] { return fs::is_empty(service_); }, 20s)) << Log();
    const fs::path journal = data_ / "PendingNumbers.jnl";
    const std::string onDisk = ReadFileBytes(journal);
    form_.reset();
    numbers_.reset();
    ASSERT_TRUE(qv::platform::WriteFileAtomically(journal, onDisk));  // as SIGKILL leaves it

    Wait(RawName('0', Start(5, 3, 2024, 9, 10, 2), kZmDevice, 2), "Склад2091002.wav", RawRecording(true, 3 * 8000, 2),
         qv::StoredTrailerBytes("2201", "", ""));
    Wait(RawName('0', Start(5, 3, 2024, 9, 20, 0), kZsDevice, 3), "CO3092000.wav", RawRecording(false, 3 * 16000, 20),
         qv::StoredTrailerBytes("4951234567", "2202", ""));
    Wait(RawName('0', Start(5, 3, 2024, 9, 30, 0), kZwnDevice, 3), "IP3093000.wav", RawRecording(false, 3 * 16000, 30),
         qv::StoredTrailerBytes("incoming", "201", "305"));
    StartManager();
    ExpectEveryWaitingRecordingStored();
    EXPECT_NE(Log().find(" Из журнала номеров восстановлено номеров: 3, записей с номерами: 0"), std::string::npos)
        << Log();
}

TEST_F(ManagerStart, ADamagedJournalIsLoggedAndTheManagerRunsOn) {
    ASSERT_TRUE(qv::platform::WriteFileAtomically(data_ / "PendingNumbers.jnl", "QVPN\x01 cut short"));
    PutNumberFile(qv::NumberEventFileName(qv::NumberEventKind::Number, kZmDevice, 1, 5),
                  qv::NumberFileContent("77", false));
    Wait(RawName('0', Start(5, 3, 2024, 9, 10, 1), kZmDevice, 1), "Склад1091001.wav", RawRecording(true, 3 * 8000, 1),
         qv::StoredTrailerBytes("77", "", ""));
    StartManager();
    const fs::path stored = storage_ / "VoiceData" / "20240305" / waiting_[0].storedName;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(stored); }, 20s)) << Log();
    EXPECT_EQ(ReadFileBytes(stored).substr(waiting_[0].bytes.size()), waiting_[0].trailer);
    EXPECT_NE(Log().find(" Журнал номеров " + (data_ / "PendingNumbers.jnl").string() +
                         " не прочитан (truncated (15 bytes)), номера из него не восстановлены"),
              std::string::npos)
        << Log();
}

}  // namespace
}  // namespace qvmanager
