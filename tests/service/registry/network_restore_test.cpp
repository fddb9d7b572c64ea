// A ZSX recorder that streams over Ethernet, restored by the start-up scan
// from its DeviceAnswerFile (mode 2): the registry maps its address to it,
// the frames fed as the network capture feeds them record a call with the
// stream's audio, and a call whose frames stop is handed over by the sweep
// once the recorder has been silent for 10 s.
#include <gtest/gtest.h>

#include "common/wav_header.h"
#include "service/capture/readers/e1_readers.h"
#include "service/capture/scan/device_scan.h"
#include "sim/framing/zsx_framer.h"
#include "tests/service/registry/registry_fixture.h"

namespace qvservice::registry::test {
namespace {

using namespace std::chrono_literals;

const std::string kId = "KOLVEN_ZS0X0001";
const Ipv4 kIp{192, 168, 0, 20};

std::uint8_t Ch1(int frame, int line) {
    std::uint32_t x = static_cast<std::uint32_t>(frame) * 2654435761u ^ static_cast<std::uint32_t>(line) * 40503u;
    return static_cast<std::uint8_t>(0x60 + (x ^ x >> 15) % 0x90);
}
// Never the idle byte 0x54 nor the marker byte 0xFF, in either channel.
std::uint8_t Ch2(int frame, int line) { return Ch1(frame + 7, line); }

struct Call {
    int line, from, to;
};

// ZSX frames `from`..`to` (exclusive) with the calls on their lines.
Bytes Frames(int from, int to, const std::vector<Call>& calls) {
    Bytes s;
    for (int n = from; n < to; ++n) {
        std::array<qvsim::ZsLinePair, qvsim::kZsLines> pairs;
        for (auto& p : pairs) p = {0x54, 0x54};
        for (const auto& c : calls)
            if (n >= c.from && n < c.to) pairs[static_cast<std::size_t>(c.line - 1)] = {Ch1(n, c.line), Ch2(n, c.line)};
        auto f = qvsim::BuildZsxFrame(pairs, 0x7E, 0x7E);
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

class NoBus final : public qv::platform::ftdi::FtdiBus {
public:
    std::vector<std::string> ListSerials() override { return {}; }
    qv::Result<std::unique_ptr<qv::platform::ftdi::FtdiDevice>> OpenBySerial(const std::string& s) override {
        return qv::Fail("no device " + s);
    }
};

class NetworkRestoreTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        qv::test::WriteFileBytes(DataFolder() / "ZS", qv::NewSlotFileContent(qv::SlotFileKind::ZS));
        auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->WriteText(0, qv::SlotField::DeviceId, 0, kId));
        for (int line : {2, 17}) ASSERT_TRUE(f->WriteText(0, qv::SlotField::LineName, line - 1, "L" + std::to_string(line)));
        ASSERT_TRUE(f->WriteByte(0, qv::SlotField::IdleByte1, 0, 0x54));
        ASSERT_TRUE(f->WriteByte(0, qv::SlotField::IdleByte2, 0, 0x54));
        // The recorder's last answer: MAC, IPv4 192.168.0.20, ..., mode 2.
        std::string answer("\x00\x4B\x4F\x4C\x56\x01\xC0\xA8\x00\x14\x00\x4B\x4F\x4C\x56\x02\xC0\xA8\x00\x0A"
                           "\x00\x00\x13\x88\x13\x89\x02\x00\x00\x00\x00\x00",
                           32);
        qv::test::WriteFileBytes(DataFolder() / kId, answer);
    }

    // Each chunk of the stream becomes one captured frame: 44 header bytes, then the chunk.
    void Feed(const Bytes& stream, std::size_t chunk) {
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const std::size_t n = std::min(chunk, stream.size() - at);
            Bytes frame(44, 0);
            std::copy(kIp.begin(), kIp.end(), frame.begin() + 26);
            frame.insert(frame.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + n));
            std::lock_guard packet(form_.Network.PacketLock);
            auto id = form_.Network.Registry.FindByAddress(kIp);
            ASSERT_TRUE(id);
            ASSERT_TRUE(form_.Network.Registry.FeedFrame(*id, frame));
        }
    }

    std::vector<fs::path> Files(char first) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(DataFolder() / "TempData"))
            if (e.path().filename().string()[0] == first) files.push_back(e.path());
        return files;
    }
    static Bytes Audio(const fs::path& file) {
        const std::string bytes = qv::test::ReadFileBytes(file);
        EXPECT_GE(bytes.size(), qv::kAlawWavHeaderSize);
        const auto header = qv::AlawWavHeader(static_cast<std::uint32_t>(bytes.size() - qv::kAlawWavHeaderSize));
        EXPECT_EQ(bytes.substr(0, qv::kAlawWavHeaderSize), std::string(header.begin(), header.end())) << file;
        return Bytes(bytes.begin() + qv::kAlawWavHeaderSize, bytes.end());
    }
    static Bytes Expected(const Call& c, int streamEnd) {
        Bytes expected;
        for (int n = c.from + 32; n < std::min(c.to + 8124, streamEnd); ++n) {
            expected.push_back(n < c.to ? Ch1(n, c.line) : 0x54);
            expected.push_back(n < c.to ? Ch2(n, c.line) : 0x54);
        }
        return expected;
    }
};

TEST_F(NetworkRestoreTest, AZsxInMode2IsRestoredRecordsFedFramesAndIsHandedOverAfter10SilentSeconds) {
    readers::RegisterE1NetworkProcessors(form_.Network.Registry.ProcessorKinds());
    NoBus bus;
    ReaderFactory factory;
    DeviceScanConfig config;
    config.bus = &bus;
    config.factory = &factory;
    config.network = form_.Network.Registry.RestoreHooks();
    config.clock = &clock_;
    DeviceScanner scanner(config);
    form_.Devices.StartupScan = true;
    scanner.ScanDevices(form_);
    form_.Devices.StartupScan = false;

    EXPECT_EQ(form_.Network.Registry.FindByAddress(kIp), std::optional<std::string>(kId));
    EXPECT_EQ(form_.Network.Registry.ProcessorCount(qv::DeviceKind::ZSX), 1u);
    ASSERT_EQ(form_.Network.Registry.OnlineListCopy().size(), 1u);
    EXPECT_EQ(form_.Network.Registry.OnlineListCopy()[0].ipv4, kIp);
    EXPECT_TRUE(form_.Network.SnifferStarted.load());

    // A whole call on line 2: handed over when its line has been idle long enough.
    const Call first{2, 1000, 9000};
    Feed(Frames(0, 18000, {first}), 1000);
    ASSERT_TRUE(form_.RenFile.Drain(20s));
    auto handed = Files('0');
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_NE(handed[0].filename().string().find(kId + " - 2.wav"), std::string::npos) << handed[0];
    EXPECT_TRUE(Audio(handed[0]) == Expected(first, 18000)) << Audio(handed[0]).size() << " vs " << Expected(first, 18000).size();

    // A call on line 17 whose frames stop: it keeps growing until the
    // recorder has been silent for 10 s, then the sweep hands it over.
    const Call second{17, 18000, 40000};
    Feed(Frames(18000, 26000, {second}), 1460);
    ASSERT_EQ(Files('3').size(), 1u);
    clock_.Advance(9000);
    std::this_thread::sleep_for(1500ms);  // the once-a-second sweep has run and left it
    EXPECT_EQ(Files('3').size(), 1u);
    clock_.Advance(1000);
    ASSERT_TRUE(qv::test::WaitUntil([&] { return Files('0').size() == 2 && Files('3').empty(); }, 10s)) << Log();
    ASSERT_TRUE(form_.RenFile.Drain(20s));
    int seventeen = 0;
    for (const auto& file : Files('0')) {
        if (file.filename().string().find(" - 17.wav") == std::string::npos) continue;
        ++seventeen;
        // The last frame fed has no marker after it, so it is not known whole.
        EXPECT_TRUE(Audio(file) == Expected(second, 25999)) << Audio(file).size() << " bytes";
    }
    EXPECT_EQ(seventeen, 1);
    EXPECT_NE(Log().find("Нет сетевых кадров от устройства 10 с"), std::string::npos) << Log();
}

}  // namespace
}  // namespace qvservice::registry::test
