// ZM reader speed: 24 seconds of a four-line ZM stream made by the
// simulator's own device model (an incoming call with FSK caller ID between
// two rings, answered; a call that dials 123 and talks; a line that rings
// three times unanswered; a call that dials 4567 and talks), processed as the
// service does with numbers from the recorder: the stream parser, the line
// life, the call analysis with its caller-ID and DTMF decoding, and the
// recordings written to a temporary TempData and handed over. The clock moves
// with the stream (32 ms per frame) so the answer rule sees stream time. The
// best of several runs against the stream's duration is the last line's figure.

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
#include "bench/analogue_bench.h"
#include "service/capture/readers/zm/zm_reader.h"
#include "service/capture/recording/hand_over.h"
#include "sim/device_sim.h"
#include "sim/framing/zm_framer.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr double kSeconds = 24.0;
constexpr const char* kId = "KOLVEN_ZM000001";

constexpr const char* kScenario =
    "device KOLVEN_ZM000001 ZM\n"
    "at 0.5 ring 1\n"
    "at 0.5 call 2 tone 425 -20\n"
    "at 0.6 call 4 tone 350 -18\n"
    "at 0.7 ring 3\n"
    "at 1.0 dtmf 2 123\n"
    "at 1.2 dtmf 4 4567\n"
    "at 1.5 ringoff 1\n"
    "at 1.7 ringoff 3\n"
    "at 2.0 callerid 1 4951234567\n"
    "at 3.5 ring 1\n"
    "at 3.7 ring 3\n"
    "at 4.5 ringoff 1\n"
    "at 4.7 ringoff 3\n"
    "at 6.0 call 1 tone 440 -12\n"
    "at 6.7 ring 3\n"
    "at 7.7 ringoff 3\n"
    "at 9.5 hangup 3\n"
    "at 18.0 hangup 2\n"
    "at 19.0 hangup 4\n"
    "at 20.0 hangup 1\n";

// The stream frame by frame.
std::vector<std::vector<std::uint8_t>> RecordedFrames() {
    auto scenario = qvsim::ParseScenario(kScenario, "bench_zm", ".");
    if (!scenario) {
        std::fprintf(stderr, "%s\n", scenario.error().message.c_str());
        std::exit(1);
    }
    qvsim::SimLog log;
    (void)log.OpenFile("/dev/null");
    qvsim::DeviceSim sim(scenario->devices.at(0), std::make_unique<qvsim::ZmFramer>(), log);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int f = 1; f * 0.032 <= kSeconds; ++f) {
        frames.emplace_back();
        sim.Advance(f * 0.032, frames.back());
    }
    return frames;
}

}  // namespace

int main() {
    const auto frames = RecordedFrames();
    std::size_t bytes = 0;
    for (const auto& f : frames) bytes += f.size();
    const double seconds = frames.size() * 0.032;

    const auto in = qvbench::MakeAnalogueInstall("zm", kId);
    if (auto f = qv::DeviceSlotFile::Open(in.data, qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Update))
        for (std::uint32_t line = 0; line < 4; ++line) (void)f->WriteText(0, qv::SlotField::LineName, line, std::to_string(line + 1));
    const auto result = qvbench::BestOfRuns(
        in, kId, qv::DeviceKind::ZM, kRuns,
        [](qvservice::ReaderContext& context) { return std::make_unique<qvservice::readers::TGetZMThread>(context, nullptr); },
        [&](qvservice::readers::TGetZMThread& reader, qv::platform::ManualClock& clock) {
            for (const auto& frame : frames) {
                reader.ProcessBytes(frame);
                clock.Advance(32);
            }
        });
    fs::remove_all(in.root);
    const double best = result.seconds;
    const std::size_t files = result.recordings, events = result.eventFiles;

    std::printf("stream: %.1f s, %zu frames, %zu bytes, %zu recordings, %zu event files\n", seconds, frames.size(), bytes,
                files, events);
    std::printf("best of %d: %.3f ms\n", kRuns, best * 1e3);
    std::printf("ZM reader: %.0f x real time\n", seconds / best);
    return 0;
}
