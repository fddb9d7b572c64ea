// qvservice with simulated USB recorders: qvsim serves a ZS recorder on the
// simulated FTDI bus (QV_FTDI_SIM); the service claims its slot, runs one
// reader, notices the unplug (presence '-', its open recording handed over)
// and runs one new reader after the replug.
#include <algorithm>

#include "common/device_slot_file.h"
#include "common/wav_header.h"
#include "tests/e2e/service_fixture.h"

namespace qv::test {
namespace {

const std::string kZs = "KOLVEN_ZS000001";

class UsbScanTest : public ServiceTest {
protected:
    void TearDown() override {
        ServiceTest::TearDown();
        sim_ = {};
        fs::remove_all(bus_);
    }

    void Serve(const std::string& scenario) {
        fs::remove_all(bus_);
        fs::create_directories(bus_);
        const fs::path file = root_.root() / "usb.scn";
        WriteFileBytes(file, scenario);
        platform::SpawnOptions options;
        options.args = {"--start-on-open", "--log", SimLogPath().string(), bus_.string(), file.string()};
        auto pid = platform::SpawnProcess(BuiltProgram("qvsim").string(), options);
        ASSERT_TRUE(pid) << "qvsim is not built";
        sim_ = ChildProcess(*pid);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_ / kZs); }, kPatience));
    }

    fs::path SimLogPath() const { return root_.root() / "qvsim.log"; }
    std::size_t Opens() const {
        const std::string log = ReadFileBytes(SimLogPath());
        std::size_t n = 0;
        for (auto at = log.find(kZs + ": opened by the host"); at != std::string::npos;
             at = log.find(kZs + ": opened by the host", at + 1))
            ++n;
        return n;
    }
    std::string ZsRecord(std::uint32_t r) const {
        return ReadFileBytes(root_.DataFolder() / "ZS").substr(r * 2001, 2001);
    }
    std::vector<std::string> TempNames() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(root_.TempData())) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path bus_ = fs::temp_directory_path() / ("qvbus-e2e-" + std::to_string(::getpid()));
    ChildProcess sim_;
};

TEST_F(UsbScanTest, ClaimsTheSlotRunsOneReaderAndFollowsUnplugAndReplug) {
    InstallStub("qvmanager");
    InstallStub("qvhttp");
    const std::string fresh = NewSlotFileContent(SlotFileKind::ZS);
    ASSERT_EQ(ReadFileBytes(root_.DataFolder() / "ZS"), fresh) << "the installation's slot file";
    Serve("device " + kZs + " ZS\nidle 54 54\nat 4.0 unplug\nat 12.0 replug\nat 600 end\n");
    StartService({{"QV_FTDI_SIM", bus_.string()}});

    // Claimed at start-up, before the children started.
    std::string claim = fresh.substr(0, 2001);
    claim[3] = '+';
    claim.replace(5, 15, kZs);
    claim[21] = 0;
    claim[23] = 0;
    claim[63] = '-';
    claim[82] = '-';
    for (int k = 0; k < 30; ++k) claim.replace(27 + 19 * k, 16, std::string(16, ' '));
    claim[44] = 100;
    // The reader writes only its line-signal flag and quality into it later.
    std::string seen = ZsRecord(0);
    seen[25] = claim[25];
    EXPECT_EQ(seen, claim);
    EXPECT_EQ(ZsRecord(1), fresh.substr(2001, 2001));
    EXPECT_EQ(Opens(), 1u);

    // Unplugged: the reader marks the recorder absent and ends.
    ASSERT_TRUE(WaitUntil([&] { return ZsRecord(0)[3] == '-'; }, kPatience)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return Logged(kZs + " - Устройство отключено"); }, kPatience)) << Log();
    EXPECT_EQ(Opens(), 1u);

    // Replugged: one new reader on the same slot.
    ASSERT_TRUE(WaitUntil([&] { return Opens() == 2 && ZsRecord(0)[3] == '+'; }, kPatience)) << Log();
    std::this_thread::sleep_for(3s);  // a few more scans start nothing more
    EXPECT_EQ(Opens(), 2u);
    EXPECT_EQ(ZsRecord(0).substr(5, 15), kZs);
    EXPECT_EQ(ZsRecord(1), fresh.substr(2001, 2001));
    EXPECT_EQ(StopService(), 0);
}

TEST_F(UsbScanTest, UnplugDuringACallHandsTheRecordingOver) {
    InstallStub("qvmanager");
    InstallStub("qvhttp");
    // A known recorder with line 1 named and its idle pattern stored.
    std::string zs = NewSlotFileContent(SlotFileKind::ZS);
    zs.replace(5, 15, kZs);
    zs[21] = 0x54;
    zs[23] = 0x54;
    zs.replace(27, 16, PadSlotText("Line 1", 16));
    WriteFileBytes(root_.DataFolder() / "ZS", zs);
    Serve("device " + kZs + " ZS\nidle 54 54\nat 1.0 call 1 tone 440 -10 tone 620 -12\nat 4.5 unplug\nat 600 end\n");
    StartService({{"QV_FTDI_SIM", bus_.string()}});

    ASSERT_TRUE(WaitUntil([&] { return ZsRecord(0)[3] == '-' && Logged(kZs + " - Ошибка передачи данных."); }, kPatience))
        << Log();
    std::vector<std::string> names;
    ASSERT_TRUE(WaitUntil(
        [&] {
            names = TempNames();
            return names.size() == 1 && names[0][0] == '0';
        },
        kPatience))
        << Log();
    EXPECT_NE(names[0].find(" " + kZs + " - 1.wav"), std::string::npos) << names[0];
    const std::string file = ReadFileBytes(root_.TempData() / names[0]);
    ASSERT_GT(file.size(), 46u);
    auto header = ParseWavHeader(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->dataSize, file.size() - 46) << "handed over with its true sizes";
    EXPECT_GE(header->dataSize, 2u * 16000u) << "about three seconds of the call";
    EXPECT_EQ(StopService(), 0);
}

}  // namespace
}  // namespace qv::test
