// The recording machinery under its heaviest USB load: one ZS recorder with
// all 30 lines in a call. Each simulated second stores 8000 frames on every
// line (two bytes each) and then runs the once-a-second write (30 files:
// audio appended, header rewritten). Files go to a temporary TempData.
// The figure is the CPU time per simulated second, as a share of one core.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "service/capture/recording/line_recorder.h"

namespace fs = std::filesystem;
using namespace std::chrono;

int main() {
    const fs::path root = fs::temp_directory_path() / ("qv-bench-rec-" + std::to_string(::getpid()));
    fs::create_directories(root / "TempData");
    qv::platform::ManualClock clock(qv::platform::ManualClock::SleepMode::Advances, 0, 1710666900);
    qvservice::recording::RenFileThread handOver;
    qvservice::recording::RecorderSettings s;
    s.deviceId = "KOLVEN_ZS000001";
    s.dataFolder = root;
    s.lines = qvservice::recording::LinesOneTo(30);
    s.handOver = &handOver;
    s.clock = &clock;
    constexpr int kSeconds = 60;
    double cpu = 0;
    {
        qvservice::recording::LineRecorder recorder(s);
        for (int line = 1; line <= 30; ++line) recorder.CallStarted(line, qvservice::recording::RecordingFormat::Alaw2ch);
        const auto start = steady_clock::now();
        for (int second = 0; second < kSeconds; ++second) {
            for (int frame = 0; frame < 8000; ++frame)
                for (int line = 1; line <= 30; ++line)
                    recorder.AddFrame(line, static_cast<std::uint8_t>(frame), static_cast<std::uint8_t>(line));
            clock.Advance(1000);
            recorder.FlushIfDue();
        }
        cpu = duration<double>(steady_clock::now() - start).count();
        recorder.FinishAll();
    }
    handOver.Drain(seconds(10));
    fs::remove_all(root);
    std::printf("bench_recording: 30 lines x %d s of A-law: %.2f ms per second of audio (%.2f%% of one core)\n",
                kSeconds, cpu * 1000 / kSeconds, cpu * 100 / kSeconds);
    return 0;
}
