// qvservice records a call that a ZWN recorder (restored in network mode
// from its slot and answer file) forwards: from a replayed pcap file
// (QV_PCAP_FILE), live on the loopback adapter of a network namespace the
// test makes (tcpreplay sends the same file, also as one burst faster than
// the service reads), and across a veth pair from a second namespace.
// tshark, reading the same file, is the judge of what each direction sent.
// SIGTERM in the middle of a call hands the recording over with a header
// that matches its size.

#include <chrono>
#include <sstream>

#include "common/device_slot_file.h"
#include "platform/pcap/pcap.h"
#include "sim/framing/network_frames.h"
#include "tests/e2e/network_namespace.h"
#include "tests/e2e/service_fixture.h"
#include "tests/support/command_output.h"
#include "platform/process/process.h"

namespace qv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const std::string kZwnId = "KOLVEN_ZWN00300";
constexpr qvsim::net::Mac kZwnMac{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C};
constexpr std::uint16_t kPortA = 10000, kPortB = 20000;

using qv::test::CommandOutput;

// What tshark finds as RTP payload of one direction of the file, in order.
Bytes TsharkPayload(const fs::path& pcap, std::uint16_t sourcePort) {
    const std::string text =
        CommandOutput("tshark -r '" + pcap.string() + "' -d udp.port==" + std::to_string(kPortA) +
            ",rtp -Y 'rtp && udp.srcport==" + std::to_string(sourcePort) + "' -T fields -e rtp.payload");
    Bytes out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        for (std::size_t i = 0; i + 1 < line.size();) {
            if (line[i] == ':') {
                ++i;
                continue;
            }
            out.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
            i += 2;
        }
    return out;
}

class NetworkCaptureTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        InstallStub("qvmanager");
        InstallStub("qvhttp");
        RestoreZwnInMode2(kZwnId);
    }

    // The ZWN's announcement, then a two-way A-law call of `seconds` it forwards.
    void WriteCall(const fs::path& file, int seconds, qvsim::net::Ipv4 recorder, qvsim::net::Ipv4 computer) {
        auto writer = platform::pcap::PcapWriter::Create(file.string());
        ASSERT_TRUE(writer) << writer.error().message;
        const std::int64_t start = 1760000000LL * 1000000;
        writer->Write(qvsim::net::ArpAnnouncement(kZwnMac, recorder), start);
        qvsim::net::CallPlan call;
        call.via = {kZwnMac, recorder, computer};
        call.partyA = {192, 168, 1, 10};
        call.partyB = {192, 168, 1, 20};
        call.portA = kPortA;
        call.portB = kPortB;
        call.packets = 50 * seconds;
        call.audio = [](int d, int n, int i) {
            return static_cast<std::uint8_t>((static_cast<std::uint32_t>(n * 977 + i * 31 + d * 7) * 2654435761u) >> 24);
        };
        for (const auto& f : qvsim::net::CallFrames(call)) writer->Write(f.bytes, start + 200000 + f.atUs);
        writer->Flush();
    }

    std::vector<fs::path> Recordings(char state) const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(root_.TempData())) {
            const std::string name = e.path().filename().string();
            if (name[0] == state && name.ends_with(" " + kZwnId + " - 1.wav")) out.push_back(e.path());
        }
        return out;
    }

    // The handed-over recording holds exactly what tshark saw each direction send.
    void ExpectRecordingOf(const fs::path& pcap) {
        auto files = Recordings('0');
        ASSERT_EQ(files.size(), 1u) << Log();
        const std::string bytes = ReadFileBytes(files[0]);
        auto header = ParseWavHeader(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->format.formatTag, audio::kTagAlaw);
        EXPECT_EQ(header->dataSize, bytes.size() - kNetworkWavHeaderSize);
        EXPECT_EQ(header->riffSize, header->dataSize + 38);
        Bytes channel[2];
        for (std::size_t k = kNetworkWavHeaderSize; k < bytes.size(); ++k)
            channel[(k - kNetworkWavHeaderSize) % 2].push_back(static_cast<std::uint8_t>(bytes[k]));
        const Bytes sent0 = TsharkPayload(pcap, kPortA), sent1 = TsharkPayload(pcap, kPortB);
        ASSERT_FALSE(sent0.empty()) << "tshark found no RTP in " << pcap;
        EXPECT_TRUE(channel[0] == sent0) << channel[0].size() << " vs " << sent0.size();
        EXPECT_TRUE(channel[1] == sent1) << channel[1].size() << " vs " << sent1.size();
    }

    // Waits for the handed-over recording; how long it took after `since`.
    std::chrono::milliseconds WaitForHandOver(Clock::time_point since) {
        EXPECT_TRUE(WaitUntil([&] { return !Recordings('0').empty(); }, 30s)) << Log();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
    }
};

TEST_F(NetworkCaptureTest, AReplayedCaptureFileGivesTheCallsRecording) {
    const fs::path pcap = root_.root() / "call.pcap";
    WriteCall(pcap, 3, {10, 1, 2, 3}, {10, 1, 2, 1});
    StartService({{"QV_PCAP_FILE", pcap.string()}});
    ASSERT_TRUE(WaitUntil([&] { return Logged("переданы полностью"); }, 30s)) << Log();
    const auto waited = WaitForHandOver(Clock::now());
    // At most two passes of StopZWNThread after the last packet (the test polls every 10 ms).
    EXPECT_LE(waited.count(), 6100) << "handed over " << waited.count() << " ms after the last packet";
    ExpectRecordingOf(pcap);
    EXPECT_TRUE(Logged("Interfaces: 1")) << Log();
}

// The service in a namespace of its own, capturing live on its adapters.
class LiveCaptureTest : public NetworkCaptureTest {
protected:
    void StartIn(const Namespace& ns) {
        const std::size_t before = Count("QVService запущен");
        platform::SpawnOptions options;
        options.args = {"netns", "exec", ns.name(), root_.Program("qvservice").string()};
        options.stdoutPath = (root_.root() / "qvservice.out").string();
        options.stderrPath = options.stdoutPath;
        std::string error;
        auto pid = platform::SpawnProcess("/usr/sbin/ip", options, &error);
        ASSERT_TRUE(pid) << error;
        service_ = ChildProcess(*pid);
        ASSERT_TRUE(WaitUntil([&] { return Count("QVService запущен") > before; }, kPatience)) << Log();
    }

    // The service capturing in a namespace of its own (named after `tag`)
    // records a call of `seconds` that tcpreplay, with `options`, sends on
    // the namespace's loopback adapter, as sent; `waited`: how long its
    // hand-over took after the replay.
    void ReplayOnLoopback(const std::string& tag, int seconds, const std::string& options,
                          std::chrono::milliseconds& waited) {
        Namespace ns(tag);
        ASSERT_TRUE(ns.ok()) << "cannot make a network namespace";
        const fs::path pcap = root_.root() / "call.pcap";
        WriteCall(pcap, seconds, {127, 0, 0, 2}, {127, 0, 0, 1});
        StartIn(ns);
        ASSERT_TRUE(WaitUntil([&] { return Logged("Interfaces: 1"); }, 30s)) << Log();
        // The adapter is open once the service has logged its interfaces; give it its first read.
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(Shell(ns.Exec("tcpreplay -q " + options + " -i lo '" + pcap.string() + "'")));
        waited = WaitForHandOver(Clock::now());
        ExpectRecordingOf(pcap);
    }
};

TEST_F(LiveCaptureTest, TcpreplayOnTheNamespacesLoopbackIsRecorded) {
    std::chrono::milliseconds waited{};
    ReplayOnLoopback("i28lo", 3, "", waited);
    EXPECT_LE(waited.count(), 6100) << "handed over " << waited.count() << " ms after the last packet";
}

// 2000 frames sent as fast as tcpreplay can, far faster than the service
// reads them: the adapter's kernel buffer holds them all until it does.
TEST_F(LiveCaptureTest, ABurstFasterThanTheServiceReadsIsRecordedWhole) {
    std::chrono::milliseconds waited{};
    ReplayOnLoopback("i35lo", 20, "--topspeed", waited);
}

TEST_F(LiveCaptureTest, AcrossAVethPairEachFrameIsHandledOnce) {
    Namespace service("i28a"), peer("i28b");
    ASSERT_TRUE(service.ok() && peer.ok()) << "cannot make network namespaces";
    const std::string a = "qva" + std::to_string(qv::platform::CurrentProcessId() % 100000), b = "qvb" + std::to_string(qv::platform::CurrentProcessId() % 100000);
    ASSERT_TRUE(Shell("ip link add " + a + " netns " + service.name() + " type veth peer name " + b + " netns " +
                      peer.name()));
    ASSERT_TRUE(Shell(service.Exec("ip link set " + a + " up")) && Shell(peer.Exec("ip link set " + b + " up")));
    const fs::path pcap = root_.root() / "call.pcap";
    WriteCall(pcap, 2, {10, 9, 0, 2}, {10, 9, 0, 1});
    StartIn(service);
    ASSERT_TRUE(WaitUntil([&] { return Logged("Interfaces: 2"); }, 30s)) << Log();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(Shell(peer.Exec("tcpreplay -q -i " + b + " '" + pcap.string() + "'")));
    WaitForHandOver(Clock::now());
    ExpectRecordingOf(pcap);
}

TEST_F(NetworkCaptureTest, SigtermMidCallHandsTheRecordingOver) {
    const fs::path pcap = root_.root() / "call.pcap";
    WriteCall(pcap, 30, {10, 1, 2, 3}, {10, 1, 2, 1});
    StartService({{"QV_PCAP_FILE", pcap.string()}});
    // Two seconds written, the call still going.
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto growing = Recordings('3');
            return !growing.empty() && fs::file_size(growing[0]) >= kNetworkWavHeaderSize + 32000;
        },
        30s))
        << Log();
    EXPECT_EQ(StopService(), 0);
    EXPECT_TRUE(Recordings('3').empty());
    auto files = Recordings('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    const std::string bytes = ReadFileBytes(files[0]);
    auto header = ParseWavHeader(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->dataSize, bytes.size() - kNetworkWavHeaderSize);
    EXPECT_EQ(header->riffSize, header->dataSize + 38);
    EXPECT_GE(header->dataSize, 32000u);
    // Handed over by the network capture itself, not found growing afterwards.
    EXPECT_FALSE(Logged("Незавершённая запись завершена")) << Log();
    // What it holds is the start of what each direction sent.
    const Bytes sent0 = TsharkPayload(pcap, kPortA);
    for (std::size_t k = 0; k < header->dataSize / 2; ++k)
        ASSERT_EQ(static_cast<std::uint8_t>(bytes[kNetworkWavHeaderSize + 2 * k]), sent0[k]) << k;
}

}  // namespace
}  // namespace qv::test
