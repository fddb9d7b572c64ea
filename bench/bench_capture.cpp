// Network capture under the load of a full recorder: 40 concurrent two-way
// G.711 calls (the line count; 20 A-law, 20 mu-law) of 60 s, forwarded by
// one recorder, written into a pcap file. The file is then recorded by the
// replay back end at full speed through the dispatcher and the stream step
// (40 stereo recordings written once a second and handed over), and in the
// same run tcpdump, started directly (no shell), reads the file twice: once
// writing to /dev/null, once writing its own pcap into the same folder (the
// peer that also puts the calls on disk). Figures: tcpdump's time over ours
// for each (X, the target is at least 0.5 against /dev/null; W, at least
// 1.0 against tcpdump writing), and our CPU time per 60 s of calls, scaled
// to 1000 calls (Y, cores; the target is at most 1.2: a replay at full
// speed, not a live capture). Each call is signalled by SIP as the recorder
// forwards it (INVITE and 200 OK with SDP before the audio, BYE after it),
// so each recording is numbered in both folders once a second as its
// numbers come. Exits 1 when a recording or a call-data file is missing or
// a target is missed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ip_call_data_file.h"

#include "platform/pcap/pcap.h"
#include "platform/process/process.h"
#include "service/capture/service_form.h"
#include "service/network/network_capture.h"
#include "service/network/numbers/signalling_hooks.h"
#include "sim/framing/network_frames.h"
#include "sim/framing/signalling_messages.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr int kCalls = 40;
constexpr int kSeconds = 60;
constexpr qvsim::net::Mac kMac{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C};
constexpr qvsim::net::Ipv4 kRecorder{10, 0, 0, 5};

void WriteCalls(const std::string& file) {
    auto writer = qv::platform::pcap::PcapWriter::Create(file);
    if (!writer) {
        std::fprintf(stderr, "%s\n", writer.error().message.c_str());
        std::exit(1);
    }
    const std::int64_t start = 1760000000LL * 1000000;
    writer->Write(qvsim::net::ArpAnnouncement(kMac, kRecorder), start);
    std::vector<std::vector<qvsim::net::TimedFrame>> calls;
    for (int c = 0; c < kCalls; ++c) {
        qvsim::net::CallPlan call;
        call.via = {kMac, kRecorder, {10, 0, 0, 1}};
        call.partyA = {192, 168, 1, static_cast<std::uint8_t>(c)};
        call.partyB = {192, 168, 2, static_cast<std::uint8_t>(c)};
        call.portA = static_cast<std::uint16_t>(10000 + 2 * c);
        call.portB = static_cast<std::uint16_t>(30000 + 2 * c);
        call.payloadType = c % 2 ? 0 : 8;
        call.packets = 50 * kSeconds;
        call.audio = [c](int d, int n, int i) { return static_cast<std::uint8_t>(c * 7 + d * 3 + n + i); };
        calls.push_back(qvsim::net::CallFrames(call));
    }
    // A SIP message of call `c` forwarded by the recorder: its UDP payload
    // and, behind the IPv4 datagram, the 8-byte CallAddressTrailer.
    auto sip = [&](int c, const std::string& startLine, bool fromCaller, int port, std::int64_t atUs) {
        const std::string caller = std::to_string(2000 + c), callee = std::to_string(3000 + c);
        const qvsim::net::Ipv4 a{192, 168, 1, static_cast<std::uint8_t>(c)}, b{192, 168, 2, static_cast<std::uint8_t>(c)};
        const auto message = qvsim::net::SipMessage(startLine, fromCaller ? caller : callee,
                                                    fromCaller ? callee : caller, port, {fromCaller ? a : b, fromCaller ? b : a});
        const std::span<const std::uint8_t> all(message);
        writer->Write(qvsim::net::UdpFrame(kMac, qvsim::net::kComputerMac, kRecorder, {10, 0, 0, 1}, 5060, 5060,
                                           all.first(all.size() - 8), all.last(8)),
                      atUs);
    };
    for (int c = 0; c < kCalls; ++c) {
        sip(c, "INVITE", true, 10000 + 2 * c, start + 20000 + c * 200);
        sip(c, "SIP/2.0 200 OK", true, 30000 + 2 * c, start + 60000 + c * 200);
    }
    // Interleaved in time, as a switch would deliver them.
    for (int n = 0; n < 2 * 50 * kSeconds; ++n)
        for (int c = 0; c < kCalls; ++c) {
            const auto& f = calls[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)];
            writer->Write(f.bytes, start + 100000 + f.atUs + c * 200);
        }
    for (int c = 0; c < kCalls; ++c) sip(c, "BYE", false, 0, start + 200000 + kSeconds * 1000000LL + c * 200);
    writer->Flush();
}

// Runs tcpdump with `args`, its output thrown away; its wall time in
// seconds, or a negative value when it could not run or failed.
double TimedTcpdump(const std::vector<std::string>& args) {
    const std::string program = "/usr/bin/tcpdump";
    qv::platform::SpawnOptions options;
    options.args = args;
    options.stdoutPath = options.stderrPath = "/dev/null";
    const auto t0 = steady_clock::now();
    const auto pid = qv::platform::SpawnProcess(program, options);
    if (!pid) return -1;
    const auto status = qv::platform::WaitProcess(*pid, std::chrono::minutes(5));
    const double t = duration<double>(steady_clock::now() - t0).count();
    return status && status->exited && status->code == 0 ? t : -1;
}

struct Run {
    double wall = 0, cpu = 0;
    std::size_t frames = 0, files = 0;
    std::size_t serviceCopies = 0, httpCopies = 0;  // IpCallDataFiles naming their call
};

// The IpCallDataFiles of `folder` whose numbers are those of their call.
std::size_t NumberedCopies(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto d = qv::ParseIpCallDataFile(bytes);
        if (d && d->numberA.size() == 4 && d->numberB == std::to_string(std::stoi(d->numberA) + 1000)) ++n;
    }
    return n;
}

// One recording of the whole file into a fresh TempData.
Run RecordOnce(const fs::path& root, const std::string& pcapFile) {
    Run run;
    for (const char* folder : {"QVManager", "QVService", "QVHttpServer"}) fs::remove_all(root / folder);
    fs::create_directories(root / "QVManager" / "TempData");
    fs::create_directories(root / "QVService");
    fs::create_directories(root / "QVHttpServer");
    // The service's own clock: the calls take 60 s of file time but a
    // fraction of a second here, so no call goes idle before the end.
    qv::platform::Clock& clock = qv::platform::RealClock();
    qvservice::TForm1 form;
    form.DataFolder = (root / "QVManager").string();
    form.ServiceFolder = (root / "QVService").string();
    form.HttpFolder = (root / "QVHttpServer").string();
    auto backend = qv::platform::pcap::MakeReplayBackend({pcapFile, "", 0});
    qvservice::network::NetworkCapture capture(form, qv::platform::pcap::MakeReplayBackend({pcapFile, "", 0}),
                                               qvservice::network::kDefaultMakerMacPrefix);
    qvservice::network::WireSignalling(capture, form, &clock);
    (void)form.Network.Registry.AddZWNDevice("KOLVEN_ZWN00300", {0x00, 0x4B, 0x4F, 0x49});
    const double cpu0 = qv::platform::ProcessCpuSeconds();
    const auto t0 = steady_clock::now();
    auto source = backend->Open(pcapFile);
    if (!source) std::exit(1);
    for (;;) {
        auto next = (*source)->Next(0);
        if (next.kind != qv::platform::pcap::NextFrame::Kind::Frame) break;
        capture.Dispatcher().ProcessPacket(source->get(), next.bytes, next.capturedLength);
        // StopZWNThread's pass, as often as 3 s of the file's traffic.
        if (++run.frames % 12000 == 0) capture.Closer().Pass(static_cast<std::uint32_t>(clock.NowMs()));
    }
    capture.Stop();  // the shutdown: every call handed over
    run.wall = duration<double>(steady_clock::now() - t0).count();
    run.cpu = qv::platform::ProcessCpuSeconds() - cpu0;
    form.RenFile.Drain(std::chrono::seconds(30));
    for (const auto& e : fs::directory_iterator(root / "QVManager" / "TempData"))
        if (e.path().filename().string()[0] == '0' && fs::file_size(e.path()) == 46 + 2u * 8000 * kSeconds) ++run.files;
    run.serviceCopies = NumberedCopies(root / "QVService");
    run.httpCopies = NumberedCopies(root / "QVHttpServer");
    return run;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("qv-bench-capture-" + std::to_string(qv::platform::CurrentProcessId()));
    fs::create_directories(root);
    const std::string pcapFile = (root / "calls.pcap").string();
    WriteCalls(pcapFile);

    // The machine is shared: the best of a few runs of each side.
    constexpr int kRuns = 5;
    Run best;
    double tcpdump = 0, tcpdumpWriting = 0;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = RecordOnce(root, pcapFile);
        if (i == 0 || run.wall < best.wall) best.wall = run.wall;
        if (i == 0 || run.cpu < best.cpu) best.cpu = run.cpu;
        best.frames = run.frames;
        best.files = i == 0 ? run.files : std::min(best.files, run.files);
        best.serviceCopies = i == 0 ? run.serviceCopies : std::min(best.serviceCopies, run.serviceCopies);
        best.httpCopies = i == 0 ? run.httpCopies : std::min(best.httpCopies, run.httpCopies);
        const double t = TimedTcpdump({"-r", pcapFile, "-w", "/dev/null"});
        const fs::path copy = root / "tcpdump-copy.pcap";
        const double w = TimedTcpdump({"-r", pcapFile, "-w", copy.string()});
        fs::remove(copy);
        if (t < 0 || w < 0) {
            std::fprintf(stderr, "tcpdump failed or is missing (/usr/bin/tcpdump)\n");
            fs::remove_all(root);
            return 1;
        }
        if (i == 0 || t < tcpdump) tcpdump = t;
        if (i == 0 || w < tcpdumpWriting) tcpdumpWriting = w;
    }
    fs::remove_all(root);
    std::printf("frames: %zu, recordings of 60 s: %zu of %d\n", best.frames, best.files, kCalls);
    // Each recording is numbered from the INVITE's entry, then from the 200
    // OK's (the other media port, the same numbers).
    std::printf("call-data files naming their call: %zu in QVService, %zu in QVHttpServer (%d expected)\n",
                best.serviceCopies, best.httpCopies, 2 * kCalls);
    std::printf("ours: %.3f s wall, %.3f s CPU; tcpdump: %.3f s to /dev/null, %.3f s writing its pcap (best of %d)\n",
                best.wall, best.cpu, tcpdump, tcpdumpWriting, kRuns);
    const double vsTcpdump = tcpdump / best.wall, vsWriting = tcpdumpWriting / best.wall;
    const double cores = best.cpu / kSeconds * (1000.0 / kCalls);
    std::printf("pcap processing vs tcpdump writing: %.2f (goal: at least 1.0)\n", vsWriting);
    std::printf("pcap processing vs tcpdump: %.2f, cores per 1000 calls: %.3f (goals: at least 0.5, at most 1.2)\n",
                vsTcpdump, cores);
    const auto numbered = static_cast<std::size_t>(2 * kCalls);
    const bool complete = best.files == static_cast<std::size_t>(kCalls) && best.serviceCopies == numbered &&
                          best.httpCopies == numbered;
    return complete && vsTcpdump >= 0.5 && vsWriting >= 1.0 && cores <= 1.2 ? 0 : 1;
}
