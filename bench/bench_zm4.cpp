// ZM4 reader speed: 24 seconds of a four-line ZM4 USB stream made by the
// simulator's own device model (an incoming call with FSK caller ID between
// two rings, answered; a call that dials 12A and talks; a line that rings
// three times unanswered; an incoming call with caller ID after one ring,
// answered), processed as the service does: 165-byte reads through the frame
// sync, the line processor with its call analysis (caller-ID and DTMF
// decoding), an announcement played on line 1, and the recordings written to
// a temporary TempData and handed over. The clock moves 5 ms per frame so the
// answer rule sees stream time. The best of several runs against the stream's
// duration is the last line's figure.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/announcement_file.h"
#include "common/device_slot_file.h"
#include "platform/clock/clock.h"
#include "platform/fs/file_ops.h"
#include "bench/analogue_bench.h"
#include "service/capture/readers/zm4/zm4_reader.h"
#include "service/capture/recording/hand_over.h"
#include "sim/device_sim.h"
#include "sim/framing/zm4_framer.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr double kSeconds = 24.0;
constexpr const char* kId = "KOLVEN_ZM400001";

constexpr const char* kScenario =
    "device KOLVEN_ZM400001 ZM4\n"
    "at 0.2 ring 4\n"
    "at 0.5 ring 1\n"
    "at 0.5 call 2 tone 425 -20\n"
    "at 0.7 ring 3\n"
    "at 1.0 dtmf 2 12A\n"
    "at 1.2 ringoff 4\n"
    "at 1.5 ringoff 1\n"
    "at 1.7 ringoff 3\n"
    "at 1.7 callerid 4 4957654321\n"
    "at 2.0 callerid 1 4951234567\n"
    "at 3.0 call 4 tone 600 -12\n"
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

// The stream as 165-byte reads.
std::vector<std::uint8_t> RecordedStream() {
    auto scenario = qvsim::ParseScenario(kScenario, "bench_zm4", ".");
    if (!scenario) {
        std::fprintf(stderr, "%s\n", scenario.error().message.c_str());
        std::exit(1);
    }
    qvsim::SimLog log;
    (void)log.OpenFile("/dev/null");
    qvsim::DeviceSim sim(scenario->devices.at(0), std::make_unique<qvsim::Zm4Framer>(), log);
    std::vector<std::uint8_t> stream;
    sim.Advance(kSeconds, stream);
    return stream;
}

}  // namespace

int main() {
    const auto stream = RecordedStream();
    const std::size_t reads = stream.size() / qvservice::readers::kZm4ReadBytes;
    const double seconds = static_cast<double>(reads) * 0.005;

    const auto in = qvbench::MakeAnalogueInstall("zm4", kId);
    std::string wav(44, 'H');
    for (int n = 0; n < 8000; ++n) wav += static_cast<char>(128 + (n % 32) - 16);
    (void)qv::platform::WriteFileAtomically(in.root / "message.wav", wav);
    (void)qv::platform::WriteFileAtomically(in.data / (std::string(kId) + "Line1"),
                                            *qv::BuildAnnouncementFile({(in.root / "message.wav").string(), 0}));
    const auto result = qvbench::BestOfRuns(
        in, kId, qv::DeviceKind::ZM4, kRuns,
        [](qvservice::ReaderContext& context) {
            return std::make_unique<qvservice::readers::GetZM4Thread>(context, nullptr, nullptr);
        },
        [&](qvservice::readers::GetZM4Thread& reader, qv::platform::ManualClock& clock) {
            for (std::size_t r = 0; r < reads; ++r) {
                reader.ProcessRead(std::span<const std::uint8_t>(stream.data() + r * qvservice::readers::kZm4ReadBytes,
                                                                 qvservice::readers::kZm4ReadBytes));
                clock.Advance(5);
            }
        });
    fs::remove_all(in.root);
    const double best = result.seconds;
    const std::size_t files = result.recordings, events = result.eventFiles;

    std::printf("stream: %.1f s, %zu reads, %zu bytes, %zu recordings, %zu event files\n", seconds, reads, stream.size(),
                files, events);
    std::printf("best of %d: %.3f ms\n", kRuns, best * 1e3);
    std::printf("ZM4 reader: %.0f x real time\n", seconds / best);
    return 0;
}
