// The recording machinery under its heaviest USB load: one ZS recorder with
// all 30 lines in a call. Each simulated second stores 8000 frames on every
// line (two bytes each) and then runs the once-a-second write (30 files:
// audio appended, header rewritten). Files go to a temporary TempData.
// The figure is the CPU time the process spent per simulated second (the
// recording thread and the hand-over together), as a share of one core; the
// wall time is printed beside it. Exits 1 unless every line's recording was
// handed over with all of its audio.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unistd.h>

#include "common/wav_header.h"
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
    double cpu = 0, wall = 0;
    {
        qvservice::recording::LineRecorder recorder(s);
        for (int line = 1; line <= 30; ++line) recorder.CallStarted(line, qvservice::recording::RecordingFormat::Alaw2ch);
        const auto start = steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        for (int second = 0; second < kSeconds; ++second) {
            for (int frame = 0; frame < 8000; ++frame)
                for (int line = 1; line <= 30; ++line)
                    recorder.AddFrame(line, static_cast<std::uint8_t>(frame), static_cast<std::uint8_t>(line));
            clock.Advance(1000);
            recorder.FlushIfDue();
        }
        cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        wall = duration<double>(steady_clock::now() - start).count();
        recorder.FinishAll();
    }
    handOver.Drain(seconds(10));
    // Every line handed over, with every frame: 60 s of two-byte frames behind the header.
    int whole = 0;
    for (const auto& e : fs::directory_iterator(root / "TempData")) {
        std::error_code ec;
        if (e.path().filename().string().starts_with("0") &&
            fs::file_size(e.path(), ec) == qv::kAlawWavHeaderSize + 2u * 8000u * kSeconds && !ec)
            ++whole;
    }
    fs::remove_all(root);
    std::printf("wall time: %.2f ms per second of audio\n", wall * 1000 / kSeconds);
    std::printf("bench_recording: 30 lines x %d s of A-law: %.2f ms CPU per second of audio (%.2f%% of one core)\n",
                kSeconds, cpu * 1000 / kSeconds, cpu * 100 / kSeconds);
    if (whole != 30) return std::fprintf(stderr, "%d of 30 recordings handed over whole\n", whole), 1;
    return 0;
}
