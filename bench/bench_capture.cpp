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
// to 1000 calls (Y, cores; the target is at most 1.2). Each call is
// signalled by SIP as the recorder forwards it (INVITE and 200 OK with SDP
// before the audio, BYE after it), so each recording is numbered in both
// folders once a second as its numbers come.
//
// Live: the benchmark makes a network namespace of its own, runs itself
// inside it (--live-capture) with the live libpcap back end, the capture
// threads and StopZWNThread as the service runs them, and tcpreplay sends
// the same file into the namespace's loopback adapter at 100,000 packets a
// second, 25 times the calls' rate (the packet rate of 1000 such calls).
// The live figure is the capture process's CPU time over the replay, per
// 60 s of calls, scaled to 1000 calls, with the rate tcpreplay reports.
//
// Every recording of every run must hold exactly the audio its call sent
// (both directions, byte for byte), and every call-data file its call's
// numbers. Exits 1 when a recording or a call-data file is missing or not
// whole, the live run fails, or a target is missed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ip_call_data_file.h"
#include "common/wav_header.h"

#include "platform/pcap/pcap.h"
#include "platform/process/process.h"
#include "platform/process/signals.h"
#include "service/capture/service_form.h"
#include "service/network/network_capture.h"
#include "service/network/numbers/signalling_hooks.h"
#include "sim/framing/network_frames.h"
#include "sim/framing/signalling_messages.h"
#include "tests/e2e/network_namespace.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr int kCalls = 40;
constexpr int kSeconds = 60;
constexpr int kPacketsPerDirection = 50 * kSeconds;
constexpr int kBytesPerPacket = 160;
// The live replay's rate: 25 times the calls' own 4000 packets a second,
// the packet rate of 1000 such calls, sent 40 at a time (one packet of each
// call), so that its timing holds on a busy machine too.
constexpr int kLiveRate = 25 * kCalls * 2 * 50;
constexpr int kLiveBurst = kCalls;
constexpr qvsim::net::Mac kMac{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C};
constexpr qvsim::net::Ipv4 kRecorder{10, 0, 0, 5};
constexpr const char* kZwnId = "KOLVEN_ZWN00300";

// Payload byte `i` of packet `n` of direction `d` of call `c`.
std::uint8_t Audio(int c, int d, int n, int i) { return static_cast<std::uint8_t>(c * 7 + d * 3 + n + i); }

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
        call.packets = kPacketsPerDirection;
        call.bytesPerPacket = kBytesPerPacket;
        call.audio = [c](int d, int n, int i) { return Audio(c, d, n, i); };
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
    for (int n = 0; n < 2 * kPacketsPerDirection; ++n)
        for (int c = 0; c < kCalls; ++c) {
            const auto& f = calls[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)];
            writer->Write(f.bytes, start + 100000 + f.atUs + c * 200);
        }
    for (int c = 0; c < kCalls; ++c) sip(c, "BYE", false, 0, start + 200000 + kSeconds * 1000000LL + c * 200);
    writer->Flush();
}

// Runs `program` with `args`, its output into `output`; its wall time in
// seconds, or a negative value when it could not run or failed.
double TimedRun(const std::string& program, const std::vector<std::string>& args,
                const std::string& output = "/dev/null") {
    qv::platform::SpawnOptions options;
    options.args = args;
    options.stdoutPath = options.stderrPath = output;
    const auto t0 = steady_clock::now();
    const auto pid = qv::platform::SpawnProcess(program, options);
    if (!pid) return -1;
    const auto status = qv::platform::WaitProcess(*pid, std::chrono::minutes(5));
    if (!status) {
        qv::platform::TerminateProcess(*pid, 9);
        (void)qv::platform::WaitProcess(*pid);
        return -1;
    }
    const double t = duration<double>(steady_clock::now() - t0).count();
    return status->exited && status->code == 0 ? t : -1;
}

double TimedTcpdump(const std::vector<std::string>& args) { return TimedRun("/usr/bin/tcpdump", args); }

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What came out of one recording of the file.
struct Outcome {
    std::size_t whole = 0;                          // recordings holding exactly their call's audio
    std::size_t serviceCopies = 0, httpCopies = 0;  // IpCallDataFiles naming their call
};

// The IpCallDataFiles of `folder` whose numbers are those of their call.
std::size_t NumberedCopies(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        auto d = qv::ParseIpCallDataFile(ReadAll(e.path()));
        if (d && d->numberA.size() == 4 && d->numberB == std::to_string(std::stoi(d->numberA) + 1000)) ++n;
    }
    return n;
}

// The handed-over recordings of `tempData` that hold, after a header that
// matches their size, exactly the two directions of one call, each call
// counted once: a lost, doubled or reordered packet anywhere shows.
std::size_t WholeRecordings(const fs::path& tempData) {
    std::vector<bool> seen(kCalls, false);
    std::size_t whole = 0;
    const std::size_t perDirection = static_cast<std::size_t>(kPacketsPerDirection) * kBytesPerPacket;
    for (const auto& e : fs::directory_iterator(tempData)) {
        if (e.path().filename().string()[0] != '0') continue;
        const std::string bytes = ReadAll(e.path());
        if (bytes.size() != qv::kNetworkWavHeaderSize + 2 * perDirection) continue;
        const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        auto header = qv::ParseWavHeader(all);
        if (!header || header->dataSize != 2 * perDirection) continue;
        const auto data = all.subspan(qv::kNetworkWavHeaderSize);
        const auto matches = [&](int c) {
            for (std::size_t k = 0; k < data.size(); ++k) {
                const auto d = static_cast<int>(k % 2);
                const std::size_t at = k / 2;
                const auto n = static_cast<int>(at / kBytesPerPacket), i = static_cast<int>(at % kBytesPerPacket);
                if (data[k] != Audio(c, d, n, i)) return false;
            }
            return true;
        };
        for (int c = 0; c < kCalls; ++c)
            if (!seen[static_cast<std::size_t>(c)] && data[0] == Audio(c, 0, 0, 0) && matches(c)) {
                seen[static_cast<std::size_t>(c)] = true;
                ++whole;
                break;
            }
    }
    return whole;
}

Outcome Examine(const fs::path& root) {
    Outcome o;
    o.whole = WholeRecordings(root / "QVManager" / "TempData");
    o.serviceCopies = NumberedCopies(root / "QVService");
    o.httpCopies = NumberedCopies(root / "QVHttpServer");
    return o;
}

bool Complete(const Outcome& o) {
    const auto numbered = static_cast<std::size_t>(2 * kCalls);
    return o.whole == static_cast<std::size_t>(kCalls) && o.serviceCopies == numbered && o.httpCopies == numbered;
}

// The service's main object on fresh folders under `root`, with the ZWN
// that forwards the calls.
struct Service {
    explicit Service(const fs::path& root) {
        for (const char* folder : {"QVManager", "QVService", "QVHttpServer"}) fs::remove_all(root / folder);
        fs::create_directories(root / "QVManager" / "TempData");
        fs::create_directories(root / "QVService");
        fs::create_directories(root / "QVHttpServer");
        form.DataFolder = (root / "QVManager").string();
        form.ServiceFolder = (root / "QVService").string();
        form.HttpFolder = (root / "QVHttpServer").string();
        (void)form.Network.Registry.AddZWNDevice(kZwnId, {0x00, 0x4B, 0x4F, 0x49});
    }
    qvservice::TForm1 form;
};

struct Run {
    double wall = 0, cpu = 0;
    std::size_t frames = 0;
    Outcome outcome;
};

// One recording of the whole file into a fresh TempData.
Run RecordOnce(const fs::path& root, const std::string& pcapFile) {
    Run run;
    // The service's own clock: the calls take 60 s of file time but a
    // fraction of a second here, so no call goes idle before the end.
    qv::platform::Clock& clock = qv::platform::RealClock();
    Service service(root);
    auto backend = qv::platform::pcap::MakeReplayBackend({pcapFile, "", 0});
    qvservice::network::NetworkCapture capture(service.form, qv::platform::pcap::MakeReplayBackend({pcapFile, "", 0}),
                                               qvservice::network::kDefaultMakerMacPrefix);
    qvservice::network::WireSignalling(capture, service.form, &clock);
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
    service.form.RenFile.Drain(std::chrono::seconds(30));
    run.outcome = Examine(root);
    return run;
}

// Waits for `done` (polled every 10 ms) at most `limit`.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
    const auto until = steady_clock::now() + limit;
    while (!done()) {
        if (steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The live side, run inside the namespace: the service's live capture on
// every adapter there (its loopback only) until SIGTERM; writes "ready" once
// the adapter is open, and at the end the CPU seconds used since then.
int LiveCapture(const fs::path& root) {
    if (!qv::platform::BlockTerminationSignals()) return 1;
    Service service(root);
    qvservice::network::NetworkCapture capture(service.form, qv::platform::pcap::MakeLiveBackend(),
                                               qvservice::network::kDefaultMakerMacPrefix);
    qvservice::network::WireSignalling(capture, service.form, nullptr);
    capture.Capture().Start();
    capture.Closer().Start();
    if (!WaitFor([&] { return !capture.Capture().Sources().empty(); }, 30s)) {
        std::fprintf(stderr, "no adapter opened for the live capture\n");
        return 1;
    }
    const double cpu0 = qv::platform::ProcessCpuSeconds();
    std::ofstream(root / "ready").put('1');
    (void)qv::platform::WaitForTerminationSignal(std::chrono::minutes(10));
    const double cpu = qv::platform::ProcessCpuSeconds() - cpu0;
    capture.Stop();
    service.form.RenFile.Drain(std::chrono::seconds(30));
    std::ofstream(root / "cpu") << cpu << "\n";
    return 0;
}

struct LiveRun {
    std::string problem;  // empty: it ran
    double cpu = 0;
    double packetsPerSecond = 0;
    long failedPackets = -1;
    Outcome outcome;
};

// The number after `key` on tcpreplay's report, or -1.
double ReportNumber(const std::string& report, const std::string& key) {
    const auto at = report.find(key);
    if (at == std::string::npos) return -1;
    std::istringstream in(report.substr(at + key.size()));
    double value = -1;
    in >> value;
    return in ? value : -1;
}

LiveRun RecordLive(const fs::path& root, const std::string& pcapFile) {
    LiveRun run;
    const qv::test::Namespace ns("bench-capture");
    if (!ns.ok()) {
        run.problem = "cannot make a network namespace (ip netns add needs root)";
        return run;
    }
    fs::create_directories(root);
    qv::platform::SpawnOptions options;
    options.args = {"netns", "exec", ns.name(), qv::platform::SelfExePath(), "--live-capture", root.string()};
    options.stdoutPath = options.stderrPath = (root / "capture.out").string();
    std::string error;
    const auto pid = qv::platform::SpawnProcess("/usr/sbin/ip", options, &error);
    if (!pid) {
        run.problem = "cannot start the live capture: " + error;
        return run;
    }
    auto stop = [&] {
        qv::platform::TerminateProcess(*pid);
        auto status = qv::platform::WaitProcess(*pid, std::chrono::minutes(1));
        if (!status) {
            qv::platform::TerminateProcess(*pid, 9);
            status = qv::platform::WaitProcess(*pid);
        }
        return status && status->exited && status->code == 0;
    };
    if (!WaitFor([&] { return fs::exists(root / "ready") || !qv::platform::ProcessAlive(*pid); }, 60s) ||
        !fs::exists(root / "ready")) {
        stop();
        run.problem = "the live capture did not open its adapter: " + ReadAll(root / "capture.out");
        return run;
    }
    const fs::path report = root / "tcpreplay.out";
    const double replayed = TimedRun("/usr/sbin/ip",
                                     {"netns", "exec", ns.name(), "/usr/bin/tcpreplay",
                                      "--pps=" + std::to_string(kLiveRate), "--pps-multi=" + std::to_string(kLiveBurst),
                                      "-i", "lo", pcapFile},
                                     report.string());
    const std::string text = ReadAll(report);
    run.packetsPerSecond = ReportNumber(text, "Mbps,");
    run.failedPackets = static_cast<long>(ReportNumber(text, "Failed packets:"));
    // Every call handed over: its stream closes 3 s after its last packet,
    // at StopZWNThread's next pass.
    const fs::path tempData = root / "QVManager" / "TempData";
    const auto handedOver = [&] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(tempData)) n += e.path().filename().string()[0] == '0';
        return n >= static_cast<std::size_t>(kCalls);
    };
    if (replayed >= 0) WaitFor(handedOver, 60s);
    const bool stopped = stop();
    if (replayed < 0) {
        run.problem = "tcpreplay failed or is missing (/usr/bin/tcpreplay): " + text;
        return run;
    }
    if (!stopped || !fs::exists(root / "cpu")) {
        run.problem = "the live capture did not end cleanly: " + ReadAll(root / "capture.out");
        return run;
    }
    std::istringstream(ReadAll(root / "cpu")) >> run.cpu;
    run.outcome = Examine(root);
    return run;
}

// CPU seconds for the 60 s of the 40 calls, as cores per 1000 such calls.
double CoresPer1000Calls(double cpu) { return cpu / kSeconds * (1000.0 / kCalls); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--live-capture") return LiveCapture(argv[2]);

    const fs::path root = fs::temp_directory_path() / ("qv-bench-capture-" + std::to_string(qv::platform::CurrentProcessId()));
    fs::create_directories(root);
    const std::string pcapFile = (root / "calls.pcap").string();
    WriteCalls(pcapFile);

    // The machine is shared: the best of a few runs of each side.
    constexpr int kRuns = 20;
    Run best;
    bool complete = true;
    double tcpdump = 0, tcpdumpWriting = 0;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = RecordOnce(root, pcapFile);
        if (i == 0 || run.wall < best.wall) best.wall = run.wall;
        if (i == 0 || run.cpu < best.cpu) best.cpu = run.cpu;
        best.frames = run.frames;
        if (i == 0 || !Complete(run.outcome)) best.outcome = run.outcome;
        complete = complete && Complete(run.outcome);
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
    const LiveRun live = RecordLive(root / "live", pcapFile);
    fs::remove_all(root);

    std::printf("frames: %zu, whole recordings of 60 s: %zu of %d\n", best.frames, best.outcome.whole, kCalls);
    // Each recording is numbered from the INVITE's entry, then from the 200
    // OK's (the other media port, the same numbers).
    std::printf("call-data files naming their call: %zu in QVService, %zu in QVHttpServer (%d expected)\n",
                best.outcome.serviceCopies, best.outcome.httpCopies, 2 * kCalls);
    std::printf("ours: %.3f s wall, %.3f s CPU; tcpdump: %.3f s to /dev/null, %.3f s writing its pcap (best of %d)\n",
                best.wall, best.cpu, tcpdump, tcpdumpWriting, kRuns);
    const double vsTcpdump = tcpdump / best.wall, vsWriting = tcpdumpWriting / best.wall;
    const double cores = CoresPer1000Calls(best.cpu);
    bool liveOk = live.problem.empty();
    if (!liveOk) {
        std::fprintf(stderr, "live capture: %s\n", live.problem.c_str());
    } else {
        std::printf("live: whole recordings %zu of %d, call-data files %zu and %zu of %d, tcpreplay failed packets %ld\n",
                    live.outcome.whole, kCalls, live.outcome.serviceCopies, live.outcome.httpCopies, 2 * kCalls,
                    live.failedPackets);
        liveOk = Complete(live.outcome) && live.failedPackets == 0;
    }
    std::printf("pcap processing vs tcpdump writing: %.2f (goal: at least 1.0)\n", vsWriting);
    std::printf("pcap processing vs tcpdump: %.2f, cores per 1000 calls: %.3f (goals: at least 0.5, at most 1.2)\n",
                vsTcpdump, cores);
    const double liveCores = CoresPer1000Calls(live.cpu);
    if (live.problem.empty())
        std::printf("live capture: %.3f cores per 1000 calls at %.0f packets/s (tcpreplay --pps=%d --pps-multi=%d "
                    "on a namespace's lo: %d calls at the packet rate of 1000; goal: at most 1.2)\n",
                    liveCores, live.packetsPerSecond, kLiveRate, kLiveBurst, kCalls);
    return complete && liveOk && vsTcpdump >= 0.5 && vsWriting >= 1.0 && cores <= 1.2 && liveCores <= 1.2 ? 0 : 1;
}
