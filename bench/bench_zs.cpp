// ZS reader speed: the nine seconds of sim/scenarios/zs-calls.scn (three
// calls), produced by the simulator's own device model, processed block by
// block by the ZS reader as it runs in the service: marker scan, settings
// refreshes, quality, call detection on 30 named lines, and the recordings
// written to a temporary TempData and handed over. The best of several runs
// against the stream's real duration (8000 blocks a second) is the figure
// of the last line.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/device_slot_file.h"
#include "platform/clock/clock.h"
#include "platform/fs/file_ops.h"
#include "service/capture/readers/zs/zs_reader.h"
#include "service/capture/recording/hand_over.h"
#include "sim/device_sim.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

std::vector<std::uint8_t> RecordedStream(const fs::path& scenarioPath) {
    auto scenario = qvsim::LoadScenario(scenarioPath);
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

int main(int argc, char** argv) {
    const fs::path source = argc > 1 ? fs::path(argv[1])
                                     : fs::path(__FILE__).parent_path().parent_path() / "sim/scenarios/zs-calls.scn";
    const std::vector<std::uint8_t> stream = RecordedStream(source);
    const std::size_t blocks = stream.size() / 64;
    const double seconds = static_cast<double>(blocks) / 8000.0;

    const fs::path root = fs::temp_directory_path() / ("qv-bench-zs-" + std::to_string(::getpid()));
    const fs::path data = root / "QVManager";
    fs::create_directories(data / "TempData");
    {
        (void)qv::platform::WriteFileAtomically(data / "ZS", qv::NewSlotFileContent(qv::SlotFileKind::ZS));
        auto f = qv::DeviceSlotFile::Open(data, qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
        (void)f->WriteText(0, qv::SlotField::DeviceId, 0, "KOLVEN_ZS000001");
        for (std::uint32_t line = 0; line < 30; ++line)
            (void)f->WriteText(0, qv::SlotField::LineName, line, std::to_string(line + 1));
        (void)f->WriteByte(0, qv::SlotField::IdleByte1, 0, 0x54);
        (void)f->WriteByte(0, qv::SlotField::IdleByte2, 0, 0x54);
    }

    double best = 1e9;
    std::size_t files = 0;
    for (int run = 0; run < kRuns; ++run) {
        for (const auto& e : fs::directory_iterator(data / "TempData")) fs::remove(e.path());
        qvservice::recording::RenFileThread handOver;
        qvservice::ReaderContext context;
        context.deviceId = "KOLVEN_ZS000001";
        context.dataFolder = data;
        context.slot = 0;
        context.clock = &qv::platform::RealClock();
        context.handOver = &handOver;
        // Made before the clock starts: its start-up pause is not the stream's work.
        auto reader = std::make_unique<qvservice::readers::TGetZSThread>(context, nullptr);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t b = 0; b < blocks; ++b)
            reader->ProcessBlock(std::span<const std::uint8_t, 64>(stream.data() + b * 64, 64));
        reader.reset();  // the last recordings finished
        handOver.Drain(std::chrono::seconds(10));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, took);
        files = static_cast<std::size_t>(std::distance(fs::directory_iterator(data / "TempData"), fs::directory_iterator()));
    }
    fs::remove_all(root);

    std::printf("stream: %.1f s, %zu blocks of 64 bytes, %zu recordings\n", seconds, blocks, files);
    std::printf("best of %d: %.3f ms\n", kRuns, best * 1e3);
    std::printf("ZS reader: %.0f x real time\n", seconds / best);
    return 0;
}
