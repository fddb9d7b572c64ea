// Device loss: close-out of the reader's own recordings, the port-restart
// decision, the heartbeat, and the hand-over's refusals (missing file, taken
// name, short name).
#include "service/capture/recording/device_loss.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/device_slot_file.h"
#include "common/raw_recording_name.h"
#include "common/text.h"
#include "service/capture/recording/hand_over.h"
#include "service/capture/recording/line_recorder.h"
#include "service/capture/scan/reader_set.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvservice::recording {
namespace {

namespace fs = std::filesystem;
namespace ftdi = qv::platform::ftdi;
using namespace std::chrono_literals;

const std::string kDevice = "KOLVEN_ZS000001";

class ClosedDevice final : public ftdi::FtdiDevice {
public:
    ftdi::FtStatus SetBaudRate(std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetDataCharacteristics(ftdi::WordLength, ftdi::StopBits, ftdi::Parity) override {
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus SetTimeouts(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetUsbParameters(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::ReadResult Read(std::span<std::uint8_t>) override { return {ftdi::FtStatus::IoError, 0, 0}; }
    ftdi::WriteResult Write(std::span<const std::uint8_t>) override { return {ftdi::FtStatus::IoError, 0}; }
    ftdi::FtStatus ResetDevice() override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus Purge(bool, bool) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus Close() override {
        ++closes;
        return ftdi::FtStatus::Ok;
    }
    const std::string& serial() const override { return kDevice; }
    int closes = 0;
};

class FakeHost final : public DeviceHost {
public:
    bool IsAttached(std::string_view) override { return attached; }
    bool NewerReaderRuns(std::string_view, std::uint64_t) override { return newer; }
    bool TakeRestartTicket(std::string_view) override { return ticket; }
    void SetUsbPortState(std::string_view instance, int state) override {
        switches.push_back(std::string(instance) + "=" + std::to_string(state));
    }
    bool attached = false, newer = false, ticket = true;
    std::vector<std::string> switches;
};

class DeviceLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = qv::test::UniqueTestPath("qv-loss");
        fs::remove_all(root_);
        fs::create_directories(root_ / "TempData");
        std::string zs = qv::NewSlotFileContent(qv::SlotFileKind::ZS);
        zs[2 * 2001 + 3] = '+';
        qv::test::WriteFileBytes(root_ / "ZS", zs);
    }
    void TearDown() override { fs::remove_all(root_); }

    LossContext Context(FakeHost& host) {
        LossContext c;
        c.deviceId = kDevice;
        c.kind = qv::DeviceKind::ZS;
        c.dataFolder = root_;
        c.slot = 2;
        c.generation = 1;
        c.host = &host;
        c.clock = &clock_;
        return c;
    }
    std::string Log() { return qv::test::ReadFileBytes(root_ / "QVService.log"); }
    std::vector<std::string> TempNames() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(root_ / "TempData")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    qv::platform::ManualClock clock_{qv::platform::ManualClock::SleepMode::Advances, 100000, 1710666900};
};

TEST_F(DeviceLossTest, CloseOutMarksAbsenceAndFinishesOnlyTheReadersOwnRecordings) {
    RenFileThread handOver;
    RecorderSettings s{kDevice, root_, LinesOneTo(30), RecordingFormat::Alaw2ch, &handOver, &clock_, 1};
    LineRecorder recorder(s);
    recorder.CallStarted(1, RecordingFormat::Alaw2ch);
    for (int i = 0; i < 800; ++i) recorder.AddFrame(1, 0x11, 0x22);
    recorder.FlushRecordings();
    for (int i = 0; i < 100; ++i) recorder.AddFrame(1, 0x33, 0x44);  // after the last write: kept too
    // A growing file of another writer of the same recorder (a network-mode
    // processor), and a segment file of the record manager.
    const std::string other = "317.03.2024 09 15 00 " + kDevice + " - 2.wav";
    const std::string segment = "117.03.2024 09 15 00 " + kDevice + " - 3.wav";
    qv::test::WriteFileBytes(root_ / "TempData" / other, "other");
    qv::test::WriteFileBytes(root_ / "TempData" / segment, "segment");

    FakeHost host;
    CloseAllRecordings(Context(host), recorder);
    ASSERT_TRUE(handOver.Drain(10s));
    EXPECT_EQ(qv::test::ReadFileBytes(root_ / "ZS")[2 * 2001 + 3], '-');
    const std::string mine = qv::WithState(recorder.FilePath(1).filename().string(), '0');
    EXPECT_EQ(TempNames(), (std::vector<std::string>{mine, segment, other}));
    EXPECT_EQ(fs::file_size(root_ / "TempData" / mine), 46u + 1800u);
    EXPECT_EQ(qv::test::ReadFileBytes(root_ / "TempData" / other), "other");
}

struct RecoveryCase {
    const char* name;
    bool attached, newer, ticket;
    std::vector<std::string> switches;
    const char* lastLine;
};

TEST_F(DeviceLossTest, RecoveryRestartsThePortOnlyWhenNoNewerReaderRunsAndNotTwiceAMinute) {
    const std::string instance = "USB\\VID_0403&PID_6001\\" + kDevice;
    const RecoveryCase cases[] = {
        {"unplugged", false, false, true, {}, "Устройство отключено"},
        {"still listed", true, false, true, {instance + "=0", instance + "=1"}, "Попытка перезагрузить usb порт..."},
        {"a newer reader has it", true, true, true, {}, "перезагрузка usb порта не нужна"},
        {"restarted within the minute", true, false, false, {}, "последняя была меньше минуты назад"},
    };
    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root_ / "QVService.log");
        FakeHost host;
        host.attached = c.attached;
        host.newer = c.newer;
        host.ticket = c.ticket;
        RenFileThread handOver;
        RecorderSettings s{kDevice, root_, LinesOneTo(30), RecordingFormat::Alaw2ch, &handOver, &clock_, 1};
        LineRecorder recorder(s);
        ClosedDevice device;
        const std::int64_t before = clock_.NowMs();
        RecoverLostDevice(Context(host), device, recorder);
        EXPECT_EQ(device.closes, 1);
        EXPECT_EQ(host.switches, c.switches);
        EXPECT_EQ(clock_.NowMs() - before, kLossSettleMs + (c.switches.empty() ? 0 : kPortOffMs));
        const std::string log = Log();
        EXPECT_NE(log.find(kDevice + " - Ошибка передачи данных.\n"), std::string::npos) << log;
        EXPECT_NE(log.find(c.lastLine), std::string::npos) << log;
    }
}

TEST(RestartTicketTest, OnePortRestartPerDeviceAndMinute) {
    qv::platform::ManualClock clock(qv::platform::ManualClock::SleepMode::Advances, 500000);
    qvservice::ReaderSet::Services services;
    services.clock = &clock;
    qvservice::ReaderSet readers(services);
    EXPECT_TRUE(readers.TakeRestartTicket("KOLVEN_ZS000001"));
    EXPECT_FALSE(readers.TakeRestartTicket("KOLVEN_ZS000001"));
    EXPECT_TRUE(readers.TakeRestartTicket("KOLVEN_ZS000002"));
    clock.Advance(59999);
    EXPECT_FALSE(readers.TakeRestartTicket("KOLVEN_ZS000001"));
    clock.Advance(1);
    EXPECT_TRUE(readers.TakeRestartTicket("KOLVEN_ZS000001"));
    EXPECT_FALSE(readers.NewerReaderRuns("KOLVEN_ZS000001", 0));
}

TEST_F(DeviceLossTest, TwoRecordersOfOneKindWriteOneHeartbeatPer2000Ms) {
    HeartbeatClock shared;
    qv::platform::ManualClock clock(qv::platform::ManualClock::SleepMode::Advances, 0);
    struct Step {
        std::int64_t advance;
        const char* device;
        bool written;
    } steps[] = {
        {2001, "KOLVEN_ZS000001", true}, {499, "KOLVEN_ZS000002", false}, {1502, "KOLVEN_ZS000002", true},
        {1000, "KOLVEN_ZS000001", false}, {1001, "KOLVEN_ZS000001", true},
    };
    for (const Step& s : steps) {
        clock.Advance(s.advance);
        fs::remove(root_ / ("mon" + std::string(s.device)));
        EXPECT_EQ(WriteHeartbeat(root_, s.device, shared, clock), s.written) << "at " << clock.NowMs();
        EXPECT_EQ(qv::test::ReadFileBytes(root_ / ("mon" + std::string(s.device))), s.written ? "\x01" : "");
    }
}

TEST_F(DeviceLossTest, HandOverRefusesShortNamesStopsOnMissingFilesAndNeverReplaces) {
    const fs::path t = root_ / "TempData";
    EXPECT_EQ(RenameToFinished(t, "3abc.wa").outcome, RenameOutcome::Skipped);
    EXPECT_EQ(RenameToFinished(t, "317.03.2024 09 15 00 " + kDevice + " - 1.wav").outcome, RenameOutcome::Missing);

    const std::string name = "317.03.2024 23 59 59 " + kDevice + " - 1.wav";
    qv::test::WriteFileBytes(t / name, "new");
    qv::test::WriteFileBytes(t / qv::WithState(name, '0'), "older");
    RenameAttempt a = RenameToFinished(t, name);
    ASSERT_EQ(a.outcome, RenameOutcome::Done);
    EXPECT_EQ(a.finalName, "018.03.2024 00 00 00 " + kDevice + " - 1.wav");
    EXPECT_EQ(qv::test::ReadFileBytes(t / qv::WithState(name, '0')), "older");
    EXPECT_EQ(qv::test::ReadFileBytes(t / a.finalName), "new");

    std::vector<std::string> lines;
    {
        RenFileThread handOver([&](const std::string& l) { lines.push_back(l); });
        handOver.HandOver(t, "317.03.2024 10 00 00 " + kDevice + " - 9.wav");
        EXPECT_EQ(handOver.Pending(), 0u);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("файл исчез"), std::string::npos);
}

}  // namespace
}  // namespace qvservice::recording
