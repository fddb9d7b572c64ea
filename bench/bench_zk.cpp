// ZK reader speed: ten seconds of a ZK recorder with a call on each of its
// eight lines (calls of 2 to 7 s, starting and ending at different times),
// produced by the simulator's own device model, fed in the reader's 640-byte
// reads to the line processor the ZK reader runs: framing, call detection on
// the eight pairs, the once-a-second writes and the hand-overs into a
// temporary TempData. The best of several runs against the stream's real
// duration is the figure of the last line.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "service/capture/readers/zk/zkx_processor.h"
#include "service/capture/recording/hand_over.h"
#include "sim/device_sim.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr std::size_t kRead = 640;

constexpr const char* kScenario =
    "device KOLVEN_ZK000001 ZK\n"
    "at 0.2 call 1 tone 440 -10 tone 620 -12\n"
    "at 0.4 call 2 tone 300 -10 tone 900 -12\n"
    "at 0.6 call 3 tone 800 -10 tone 1200 -12\n"
    "at 0.8 call 4 tone 1100 -10 tone 1000 -15\n"
    "at 1.0 call 5 tone 350 -10 tone 450 -10\n"
    "at 1.2 call 6 tone 700 -10 tone 900 -10\n"
    "at 1.4 call 7 tone 1400 -10 tone 1800 -10\n"
    "at 1.6 call 8 tone 500 -10 tone 650 -10\n"
    "at 3.5 hangup 1\n"
    "at 4.5 hangup 5\n"
    "at 5.5 hangup 2\n"
    "at 6.0 hangup 8\n"
    "at 6.5 hangup 3\n"
    "at 7.0 hangup 6\n"
    "at 7.5 hangup 4\n"
    "at 8.0 hangup 7\n"
    "at 10.0 end\n";

std::vector<std::uint8_t> RecordedStream() {
    auto scenario = qvsim::ParseScenario(kScenario, "bench_zk", ".");
    if (!scenario) {
        std::fprintf(stderr, "%s\n", scenario.error().message.c_str());
        std::exit(1);
    }
    qvsim::SimLog log;
    (void)log.OpenFile("/dev/null");
    const auto& device = scenario->devices.at(0);
    auto framer = qvsim::MakeFramer(device.kind, device.options);
    qvsim::DeviceSim sim(device, std::move(*framer), log);
    std::vector<std::uint8_t> stream;
    while (!sim.Finished()) sim.Advance(qvsim::ScenarioEnd(*scenario) + 0.001, stream);
    return stream;
}

}  // namespace

int main() {
    const std::vector<std::uint8_t> stream = RecordedStream();
    const std::size_t reads = stream.size() / kRead;
    const double seconds = static_cast<double>(stream.size()) / (24.0 * 8000.0);

    const fs::path root = fs::temp_directory_path() / ("qv-bench-zk-" + std::to_string(qv::platform::CurrentProcessId()));
    const fs::path data = root / "QVManager";
    fs::create_directories(data / "TempData");

    double best = 1e9;
    std::size_t files = 0;
    for (int run = 0; run < kRuns; ++run) {
        for (const auto& e : fs::directory_iterator(data / "TempData")) fs::remove(e.path());
        qvservice::recording::RenFileThread handOver;
        // Made before the clock starts: reading count.txt is not the stream's work.
        auto zk = std::make_unique<qvservice::readers::ZKX>(qvservice::readers::ZkxSettings{
            "KOLVEN_ZK000001", data, &handOver, &qv::platform::RealClock(), qv::DeviceKind::ZK});
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t r = 0; r < reads; ++r)
            zk->ProcessBlock(std::span<const std::uint8_t>(stream.data() + r * kRead, kRead));
        zk.reset();  // any recording still running finished
        handOver.Drain(std::chrono::seconds(10));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, took);
        files = static_cast<std::size_t>(std::distance(fs::directory_iterator(data / "TempData"), fs::directory_iterator()));
    }
    fs::remove_all(root);

    std::printf("stream: %.1f s, %zu reads of %zu bytes, %zu recordings\n", seconds, reads, kRead, files);
    std::printf("best of %d: %.3f ms\n", kRuns, best * 1e3);
    std::printf("ZK reader: %.0f x real time\n", seconds / best);
    return 0;
}
