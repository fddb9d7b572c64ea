// The device scan in-process: a TForm1 (not started) with its folders in a
// temporary DataFolder, the simulated FTDI bus served by a real qvsim, and a
// test-only harness reader registered in the factory. The harness records
// line 1 of its recorder from its first read (channel bytes of line 1 of
// each 64-byte read) and runs the real device-loss recovery.
#include "service/capture/scan/device_scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "common/device_slot_file.h"
#include "common/wav_header.h"
#include "platform/ftdi/ftdi.h"
#include "platform/process/process.h"
#include "service/capture/recording/line_recorder.h"
#include "service/capture/service_form.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvservice {
namespace {

namespace fs = std::filesystem;
namespace ftdi = qv::platform::ftdi;
using namespace std::chrono_literals;
using qv::SlotFileKind;

constexpr auto kPatience = 60s;

const std::string kZs = "KOLVEN_ZS000001";
const std::string kZm = "KOLVEN_ZM000002";
const std::string kZk = "KOLVEN_ZK000003";

// Test-only reader: reads the stream, records line 1 from the start.
void HarnessReader(ReaderContext& ctx, std::unique_ptr<ftdi::FtdiDevice> device, std::stop_token stop) {
    recording::RecorderSettings s;
    s.deviceId = ctx.deviceId;
    s.dataFolder = ctx.dataFolder;
    s.lines = recording::LinesOneTo(30);
    s.handOver = ctx.handOver;
    s.clock = ctx.clock;
    recording::LineRecorder recorder(s);
    recorder.CallStarted(1, recording::RecordingFormat::Alaw2ch);
    std::array<std::uint8_t, 640> buffer{};
    while (!stop.stop_requested()) {
        const ftdi::ReadResult r = device->Read(buffer);
        if (r.status == ftdi::FtStatus::IoError) {
            recording::RecoverLostDevice(ctx.Loss(), *device, recorder);
            return;
        }
        for (std::size_t at = 0; at + 64 <= r.bytes; at += 64) recorder.AddFrame(1, buffer[at + 4], buffer[at + 5]);
        recorder.FlushRecordings();
    }
    recorder.FinishAll();
}

// The simulated bus with its first `failures` opens refused, as a device
// that is listed but cannot be opened.
class FlakyBus final : public ftdi::FtdiBus {
public:
    FlakyBus(ftdi::FtdiBus& inner, int failures) : inner_(inner), failures_(failures) {}
    std::vector<std::string> ListSerials() override { return inner_.ListSerials(); }
    qv::Result<std::unique_ptr<ftdi::FtdiDevice>> OpenBySerial(const std::string& serial) override {
        if (failures_ > 0) {
            --failures_;
            return qv::Fail("FTDI open " + serial + ": device busy");
        }
        return inner_.OpenBySerial(serial);
    }

private:
    ftdi::FtdiBus& inner_;
    int failures_;
};

class DeviceScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = qv::test::UniqueTestPath("qv-scan");
        fs::remove_all(root_);
        fs::create_directories(data() / "TempData");
        fs::remove_all(busFolder_);
        fs::create_directories(busFolder_);
        for (SlotFileKind k : {SlotFileKind::ZS, SlotFileKind::ZM, SlotFileKind::ZK, SlotFileKind::ZWN})
            qv::test::WriteFileBytes(data() / std::string(qv::SlotLayout(k).fileName), qv::NewSlotFileContent(k));
        form_.DataFolder = data().string();
        form_.HttpFolder = (root_ / "QVHttpServer").string();
        form_.ServiceFolder = (root_ / "QVService").string();
        for (qv::DeviceKind k : {qv::DeviceKind::ZS, qv::DeviceKind::ZM, qv::DeviceKind::ZK})
            factory_.Register(k, "HarnessReader", HarnessReader);
    }

    void TearDown() override {
        // A reader in its recovery sleeps on the test clock: let it run out.
        for (int i = 0; i < 1000 && form_.Readers.Running() > 0 && readerClock_.Sleepers() > 0; ++i) {
            readerClock_.Advance(60000);
            std::this_thread::sleep_for(10ms);
        }
        form_.StopAllReaders();
        sim_ = {};
        fs::remove_all(root_);
        fs::remove_all(busFolder_);
    }

    fs::path data() const { return root_ / "QVManager"; }

    // qvsim serving `scenario` on the bus folder.
    void Serve(const std::string& scenario) {
        const fs::path file = root_ / "test.scn";
        qv::test::WriteFileBytes(file, scenario);
        ASSERT_TRUE(fs::exists(qv::test::BuiltProgram("qvsim"))) << "qvsim is not built";
        qv::platform::SpawnOptions options;
        options.args = {"--start-on-open", "--log", (root_ / "qvsim.log").string(), busFolder_.string(), file.string()};
        auto pid = qv::platform::SpawnProcess(qv::test::BuiltProgram("qvsim").string(), options);
        ASSERT_TRUE(pid);
        sim_ = qv::test::ChildProcess(*pid);
    }

    // qvsim serves one connection per device and refuses a second open:
    // before opening again, wait until it has seen every earlier connection closed.
    void WaitUntilSimSawEveryClose() {
        auto count = [](const std::string& text, const std::string& what) {
            std::size_t n = 0;
            for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
            return n;
        };
        ASSERT_TRUE(qv::test::WaitUntil(
            [&] {
                const std::string log = qv::test::ReadFileBytes(root_ / "qvsim.log");
                return count(log, "opened by the host") == count(log, "host closed the device");
            },
            kPatience));
    }

    bool Listed(const std::string& serial) {
        auto serials = bus_->ListSerials();
        return std::find(serials.begin(), serials.end(), serial) != serials.end();
    }

    DeviceScanner Scanner() {
        DeviceScanConfig c;
        c.bus = bus_.get();
        c.factory = &factory_;
        c.clock = &readerClock_;
        c.network.UnwatchDevice = [this](const std::string& id) { unwatched_.push_back(id); };
        return DeviceScanner(c);
    }

    std::string Record(SlotFileKind kind, std::uint32_t r) {
        const auto& layout = qv::SlotLayout(kind);
        return qv::test::ReadFileBytes(data() / std::string(layout.fileName)).substr(r * layout.recordSize, layout.recordSize);
    }
    void SetRecord(SlotFileKind kind, std::uint32_t r, const std::string& bytes) {
        const auto& layout = qv::SlotLayout(kind);
        const fs::path path = data() / std::string(layout.fileName);
        std::string file = qv::test::ReadFileBytes(path);
        file.replace(r * layout.recordSize, layout.recordSize, bytes);
        qv::test::WriteFileBytes(path, file);
    }
    std::string Log() { return qv::test::ReadFileBytes(data() / "QVService.log"); }
    std::size_t Count(const std::string& haystack, const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = haystack.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
        return n;
    }

    fs::path root_;
    // Short: a UNIX socket path has a length limit.
    fs::path busFolder_ = fs::temp_directory_path() / ("qvbus-" + std::to_string(::getpid()));
    std::unique_ptr<ftdi::FtdiBus> bus_ = ftdi::MakeSimFtdiBus(busFolder_);
    qv::platform::ManualClock readerClock_{qv::platform::ManualClock::SleepMode::Blocks, 0, 1710666900};
    ReaderFactory factory_;
    TForm1 form_;
    qv::test::ChildProcess sim_;
    std::vector<std::string> unwatched_;
};


// Field writes at their offsets in `record`.
std::string Put(std::string record, std::size_t at, const std::string& bytes) {
    record.replace(at, bytes.size(), bytes);
    return record;
}
std::string Put(std::string record, std::size_t at, int byte) { return Put(std::move(record), at, std::string(1, char(byte))); }
const std::string kBlankName(16, ' ');

// A record with every line named and every flag set, so a write that
// should not happen shows.
std::string UsedRecord(SlotFileKind kind, const std::string& id) {
    const auto& layout = qv::SlotLayout(kind);
    std::string r = qv::NewSlotFileContent(kind).substr(0, layout.recordSize);
    const std::size_t names = kind == SlotFileKind::ZS ? 27 : 23;
    for (std::uint32_t k = 0; k < layout.lines; ++k)
        r = Put(r, names + 19 * k, qv::PadSlotText("Line " + std::to_string(k + 1), 16));
    r = Put(r, 5, qv::PadSlotText(id, 15));
    if (kind == SlotFileKind::ZS) {
        r = Put(r, 21, 0x54);
        r = Put(r, 23, 0x55);
        r = Put(r, 25, '+');
        r = Put(r, 44, 7);
        r = Put(r, 63, '+');
        r = Put(r, 82, '+');
    } else {
        for (std::uint32_t k = 0; k < 4; ++k) r = Put(r, 21 + 19 * k, '+');
        r = Put(r, 97, 7);
        r = Put(r, 98, '+');
    }
    return r;
}

std::string ScenarioOf(const std::vector<std::pair<std::string, std::string>>& devices, const std::string& events = "") {
    std::string s;
    for (auto& [serial, kind] : devices) s += "device " + serial + " " + kind + "\n" + (kind == "ZS" ? events : "") + "at 600 end\n";
    return s;
}

TEST_F(DeviceScanTest, ListsOnlyKolvenSerialsAndStartsOneReaderPerNewRecorder) {
    Serve(ScenarioOf({{kZs, "ZS"},
                      {"KOLVEN_ZS00001", "none"},    // 14 characters
                      {"kolven_ZS000009", "none"},   // prefix in lower case
                      {"KOLVEN_Z1000004", "none"},   // Z1W: listed, no slot, no reader
                      {"KOLVEN_ZW000005", "none"}}));  // ZWN: no reader registered here
    ASSERT_TRUE(qv::test::WaitUntil([&] { return bus_->ListSerials().size() == 5; }, kPatience));
    // A ZS record used by another recorder, with the names of the last
    // owner of record 0 still in it.
    const std::string before0 = UsedRecord(SlotFileKind::ZS, "");
    SetRecord(SlotFileKind::ZS, 0, before0);
    DeviceScanner scanner = Scanner();
    for (int i = 0; i < 3; ++i) scanner.ScanDevices(form_);

    std::vector<std::string> listed = form_.Devices.Current();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"KOLVEN_Z1000004", kZs, "KOLVEN_ZW000005"}));
    EXPECT_EQ(form_.Readers.Started(), 1u);
    EXPECT_EQ(form_.Readers.Running(kZs), 1);

    std::string claim = before0;
    claim = Put(claim, 3, '+');
    claim = Put(claim, 5, kZs);
    claim = Put(claim, 21, 0);
    claim = Put(claim, 23, 0);
    claim = Put(claim, 63, '-');
    claim = Put(claim, 82, '-');
    for (int k = 0; k < 30; ++k) claim = Put(claim, 27 + 19 * k, kBlankName);
    claim = Put(claim, 44, 100);
    EXPECT_EQ(Record(SlotFileKind::ZS, 0), claim);
    EXPECT_EQ(qv::test::ReadFileBytes(data() / "ZWN"), qv::NewSlotFileContent(SlotFileKind::ZWN));
    EXPECT_EQ(Count(Log(), "KOLVEN_ZW000005 - Устройство ZWN найдено, но программа чтения для него отсутствует"), 1u);
    EXPECT_EQ(unwatched_.size(), 3u);  // every new recorder, once
}

struct SlotCase {
    const char* name;
    std::string serial;
    SlotFileKind file;
    std::vector<std::pair<std::uint32_t, std::string>> taken;  // records holding other recorders
    std::uint32_t expectedSlot;
    bool known;
};

TEST_F(DeviceScanTest, KnownRecordersAreUpdatedAndNewOnesClaimTheLowestFreeRecord) {
    const SlotCase cases[] = {
        {"ZS known in record 2, record 0 free", kZs, SlotFileKind::ZS, {{1, "KOLVEN_ZS000077"}, {2, kZs}}, 2, true},
        {"ZM new, records 0 and 3 free", kZm, SlotFileKind::ZM, {{1, "KOLVEN_ZM000077"}, {2, "KOLVEN_ZM000078"}}, 0, false},
        {"ZM known", kZm, SlotFileKind::ZM, {{4, kZm}}, 4, true},
        {"ZK new", kZk, SlotFileKind::ZK, {{0, "KOLVEN_ZK000077"}}, 1, false},
    };
    Serve(ScenarioOf({{kZs, "ZS"}, {kZm, "none"}, {kZk, "none"}}));
    ASSERT_TRUE(qv::test::WaitUntil([&] { return bus_->ListSerials().size() == 3; }, kPatience));
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fileName(qv::SlotLayout(c.file).fileName);
        qv::test::WriteFileBytes(data() / fileName, qv::NewSlotFileContent(c.file));
        std::string freeBefore = UsedRecord(c.file, "");
        SetRecord(c.file, c.expectedSlot, freeBefore);  // stale names in the record it gets
        for (auto& [r, id] : c.taken) SetRecord(c.file, r, UsedRecord(c.file, id));
        const std::string before = qv::test::ReadFileBytes(data() / fileName);
        const std::string mine = Record(c.file, c.expectedSlot);

        form_.StopAllReaders();
        WaitUntilSimSawEveryClose();
        form_.Devices.PreviousDevices.clear();
        DeviceScanner scanner = Scanner();
        scanner.ScanDevices(form_);
        EXPECT_EQ(form_.Readers.Running(c.serial), 1);

        std::string want = Put(mine, 3, '+');
        if (c.file == SlotFileKind::ZS) {
            want = Put(want, 63, '-');
            want = Put(want, 44, 100);
        } else {
            if (!c.known) {
                want = Put(want, 5, c.serial);
                // Every line's name: four of a ZM, all eight of a ZK.
                const int lines = c.file == SlotFileKind::ZK ? 8 : 4;
                for (int k = 0; k < lines; ++k) {
                    if (c.file == SlotFileKind::ZM) want = Put(want, 21 + 19 * k, '-');
                    want = Put(want, 23 + 19 * k, kBlankName);
                }
                want = Put(want, 98, '-');
            }
            want = Put(want, 97, 100);
        }
        EXPECT_EQ(Record(c.file, c.expectedSlot), want);
        // Nothing else in the file changed.
        std::string expectedFile = before;
        expectedFile.replace(c.expectedSlot * qv::SlotLayout(c.file).recordSize, want.size(), want);
        EXPECT_EQ(qv::test::ReadFileBytes(data() / fileName), expectedFile);
    }
}

TEST_F(DeviceScanTest, NoFreeRecordWritesNothingAndIsTriedAgainUntilOneIsFree) {
    Serve(ScenarioOf({{kZs, "ZS"}}));
    ASSERT_TRUE(qv::test::WaitUntil([&] { return Listed(kZs); }, kPatience));
    for (std::uint32_t r = 0; r < 5; ++r) SetRecord(SlotFileKind::ZS, r, UsedRecord(SlotFileKind::ZS, "KOLVEN_ZS00009" + std::to_string(r)));
    const std::string full = qv::test::ReadFileBytes(data() / "ZS");
    DeviceScanner scanner = Scanner();
    for (int i = 0; i < 3; ++i) scanner.ScanDevices(form_);
    EXPECT_EQ(qv::test::ReadFileBytes(data() / "ZS"), full);
    EXPECT_EQ(form_.Readers.Started(), 0u);
    EXPECT_TRUE(form_.Devices.PreviousDevices.empty());
    EXPECT_EQ(Count(Log(), "Нет свободного слота в файле ZS"), 1u);

    // The last record becomes free: it is claimed.
    SetRecord(SlotFileKind::ZS, 4, UsedRecord(SlotFileKind::ZS, ""));
    scanner.ScanDevices(form_);
    EXPECT_EQ(form_.Readers.Started(), 1u);
    EXPECT_EQ(Record(SlotFileKind::ZS, 4).substr(3, 17), "+ " + kZs);
    EXPECT_EQ(form_.Devices.PreviousDevices, std::vector<std::string>{kZs});
}

TEST_F(DeviceScanTest, MissingSlotFileDelaysTheClaimToALaterScan) {
    Serve(ScenarioOf({{kZs, "ZS"}}));
    ASSERT_TRUE(qv::test::WaitUntil([&] { return Listed(kZs); }, kPatience));
    const std::string zwn = qv::test::ReadFileBytes(data() / "ZWN");
    fs::remove(data() / "ZWN");
    DeviceScanner scanner = Scanner();
    scanner.ScanDevices(form_);
    scanner.ScanDevices(form_);
    EXPECT_EQ(form_.Readers.Started(), 0u);
    EXPECT_EQ(Record(SlotFileKind::ZS, 0)[3], '-');
    EXPECT_EQ(Count(Log(), kZs + " - Файлы слотов (ZM, ZS, ZK, ZWN) недоступны"), 1u);
    qv::test::WriteFileBytes(data() / "ZWN", zwn);
    scanner.ScanDevices(form_);
    EXPECT_EQ(form_.Readers.Started(), 1u);
    EXPECT_EQ(Record(SlotFileKind::ZS, 0)[3], '+');
}

TEST_F(DeviceScanTest, FailedOpenIsTriedAgainAtTheNextScan) {
    Serve(ScenarioOf({{kZs, "ZS"}}));
    ASSERT_TRUE(qv::test::WaitUntil([&] { return Listed(kZs); }, kPatience));
    FlakyBus flaky(*bus_, 2);
    DeviceScanConfig c;
    c.bus = &flaky;
    c.factory = &factory_;
    c.clock = &readerClock_;
    DeviceScanner scanner(c);
    scanner.ScanDevices(form_);
    scanner.ScanDevices(form_);
    EXPECT_EQ(form_.Readers.Started(), 0u);
    EXPECT_TRUE(form_.Devices.PreviousDevices.empty());
    EXPECT_EQ(Count(Log(), kZs + " - Не удалось открыть устройство"), 1u);
    EXPECT_EQ(Record(SlotFileKind::ZS, 0)[3], '-');  // nothing claimed for a recorder not opened

    scanner.ScanDevices(form_);
    EXPECT_EQ(form_.Readers.Started(), 1u);
    EXPECT_EQ(form_.Devices.PreviousDevices, std::vector<std::string>{kZs});
    EXPECT_EQ(Record(SlotFileKind::ZS, 0)[3], '+');
}

TEST_F(DeviceScanTest, UnplugHandsOverTheOpenRecordingAndReplugStartsOneNewReader) {
    Serve(ScenarioOf({{kZs, "ZS"}}, "at 1.0 unplug\nat 8.0 replug\n"));
    ASSERT_TRUE(qv::test::WaitUntil([&] { return Listed(kZs); }, kPatience));
    DeviceScanner scanner = Scanner();
    scanner.ScanDevices(form_);
    ASSERT_EQ(form_.Readers.Started(), 1u);
    EXPECT_EQ(Record(SlotFileKind::ZS, 0)[3], '+');

    // The reader loses its device and sleeps in its recovery.
    ASSERT_TRUE(readerClock_.WaitForSleepers(1, kPatience));
    EXPECT_EQ(Record(SlotFileKind::ZS, 0)[3], '-');
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(data() / "TempData")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name[0], '0') << name;
    EXPECT_NE(name.find(" " + kZs + " - 1.wav"), std::string::npos) << name;
    const std::string handed = qv::test::ReadFileBytes(files[0]);
    ASSERT_GE(handed.size(), 46u);
    auto header = qv::ParseWavHeader(std::span(reinterpret_cast<const std::uint8_t*>(handed.data()), handed.size()));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->dataSize, handed.size() - 46) << "handed over with its true size";
    EXPECT_GT(header->dataSize, 0u);

    // The scan sees it gone; the reader wakes, finds it gone and ends.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return !Listed(kZs); }, kPatience));
    scanner.ScanDevices(form_);
    EXPECT_TRUE(form_.Devices.Current().empty());
    readerClock_.Advance(recording::kLossSettleMs);
    ASSERT_TRUE(qv::test::WaitUntil([&] { return form_.Readers.Running(kZs) == 0; }, kPatience));
    EXPECT_NE(Log().find(kZs + " - Ошибка передачи данных."), std::string::npos);
    EXPECT_NE(Log().find(kZs + " - Устройство отключено"), std::string::npos);

    // Back again: one new reader on the known record.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return Listed(kZs); }, kPatience));
    for (int i = 0; i < 3; ++i) scanner.ScanDevices(form_);
    EXPECT_EQ(form_.Readers.Started(), 2u);
    EXPECT_EQ(form_.Readers.Running(kZs), 1);
    EXPECT_EQ(Record(SlotFileKind::ZS, 0)[3], '+');
    EXPECT_EQ(Record(SlotFileKind::ZS, 1).substr(5, 15), std::string(15, ' ')) << "no second record claimed";
}

TEST_F(DeviceScanTest, StartupScanMarksEveryRecordAbsentAndRestoresNetworkModeRecorders) {
    // No recorder on the bus.
    const std::string zsx3 = "KOLVEN_ZS0X0003", zsx4 = "KOLVEN_ZS0X0004", usbMode = "KOLVEN_ZS0X0005",
                      shortAnswer = "KOLVEN_ZK0X0006", z1w = "KOLVEN_Z1000007";
    SetRecord(SlotFileKind::ZS, 3, Put(UsedRecord(SlotFileKind::ZS, zsx3), 3, '+'));
    SetRecord(SlotFileKind::ZS, 4, Put(UsedRecord(SlotFileKind::ZS, zsx4), 3, '+'));
    SetRecord(SlotFileKind::ZS, 0, Put(UsedRecord(SlotFileKind::ZS, usbMode), 3, '+'));
    SetRecord(SlotFileKind::ZK, 20, Put(UsedRecord(SlotFileKind::ZK, shortAnswer), 3, '+'));
    SetRecord(SlotFileKind::ZWN, 1, Put(UsedRecord(SlotFileKind::ZWN, z1w), 3, '+'));
    auto answer = [](int mode, std::size_t size) {
        std::string a(size, '\0');
        a[6] = 10, a[7] = 0, a[8] = 0, a[9] = 7;
        if (size > 26) a[26] = static_cast<char>(mode);
        return a;
    };
    qv::test::WriteFileBytes(data() / zsx3, answer(2, 32));
    qv::test::WriteFileBytes(data() / zsx4, answer(3, 32));
    qv::test::WriteFileBytes(data() / usbMode, answer(1, 32));
    qv::test::WriteFileBytes(data() / shortAnswer, answer(2, 20));

    std::vector<std::string> calls;
    DeviceScanConfig c;
    c.bus = bus_.get();
    c.factory = &factory_;
    c.clock = &readerClock_;
    c.network.AddLineDevice = [&](const std::string& id, std::array<std::uint8_t, 4> ip) {
        calls.push_back("AddLineDevice " + id + " " + std::to_string(ip[0]) + "." + std::to_string(ip[3]));
    };
    c.network.WatchLineDevice = [&](const std::string& id) { calls.push_back("WatchLineDevice " + id); };
    c.network.AddZWNDevice = [&](const std::string& id, std::optional<std::array<std::uint8_t, 4>> prefix) {
        calls.push_back("AddZWNDevice " + id + (prefix ? " prefix" : " no prefix"));
    };
    c.network.AppendZwnDevice = [&](const std::string& id) { calls.push_back("AppendZwnDevice " + id); };
    c.network.StartSniffer = [&] { calls.push_back("StartSniffer"); };
    DeviceScanner scanner(c);
    form_.Devices.StartupScan = true;
    scanner.ScanDevices(form_);
    form_.Devices.StartupScan = false;

    for (SlotFileKind k : {SlotFileKind::ZS, SlotFileKind::ZM, SlotFileKind::ZK, SlotFileKind::ZWN}) {
        for (std::uint32_t r = 0; r < qv::SlotLayout(k).records; ++r) {
            const std::string rec = Record(k, r);
            EXPECT_EQ(rec[3], '-') << qv::SlotLayout(k).fileName << " record " << r;
            if (k == SlotFileKind::ZS) {
                EXPECT_EQ(rec[25], '-') << "line signal, record " << r;
            }
        }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "AppendZwnDevice " + z1w, "AddZWNDevice " + z1w + " no prefix", "StartSniffer",
                         "AddLineDevice " + zsx3 + " 10.7", "WatchLineDevice " + zsx3, "StartSniffer",
                         "AddLineDevice " + zsx4 + " 10.7", "WatchLineDevice " + zsx4, "StartSniffer"}));
}

}  // namespace
}  // namespace qvservice
