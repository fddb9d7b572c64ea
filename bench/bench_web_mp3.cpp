// Transcoding speed of the web interface's playback: one hour of two-channel
// A-law stored as a ZS recording (header, audio, trailer) made into an MP3 by
// ConvertWavToMp3, beside the lame command-line encoder given the same audio
// as a 16-bit PCM WAV file and the same settings (bench/mp3_bench.h). Each is
// run three times in turn, the best run counts. Speeds are multiples of real
// time; the last line is ours over lame's (target: at least 1.0).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/mp3_bench.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "server/web/records/mp3_transcoding.h"

namespace fs = std::filesystem;
using qvbench::kMp3Seconds;
using qvbench::Seconds;

int main() {
    const fs::path dir = fs::temp_directory_path() / ("qvbench-web-mp3-" + std::to_string(qv::platform::CurrentProcessId()));
    fs::create_directories(dir / "res");
    const std::string alaw = qvbench::MakeAlawHour();
    const fs::path stored = dir / "Trunk 5100000.wav";
    const auto header = qv::AlawWavHeader(static_cast<uint32_t>(alaw.size()));
    qvbench::WriteFile(stored, std::string(header.begin(), header.end()),
                       alaw + qv::StoredTrailerBytes("84951234567", "201", "777"));
    qvbench::WritePcmWav(dir / "input.wav", alaw);

    double ours = 1e9, theirs = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        const fs::path mp3 = qvhttp::ConvertWavToMp3(stored, dir / "res", [](std::string_view line) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        });
        ours = std::min(ours, Seconds(std::chrono::steady_clock::now() - t0));
        if (mp3.empty() || fs::file_size(mp3) < kMp3Seconds * 1900) {
            std::fprintf(stderr, "conversion failed\n");
            return 1;
        }
        const double lame = qvbench::RunLame(dir / "input.wav", dir / "lame.mp3");
        if (lame < 0) {
            std::fprintf(stderr, "lame failed\n");
            return 1;
        }
        theirs = std::min(theirs, lame);
        std::printf("run %d: ours %.2f s (%llu bytes), lame %.2f s (%llu bytes)\n", run + 1, ours,
                    static_cast<unsigned long long>(fs::file_size(mp3)), theirs,
                    static_cast<unsigned long long>(fs::file_size(dir / "lame.mp3")));
        fs::remove(mp3);
    }
    fs::remove_all(dir);
    std::printf("one hour of two-channel A-law to a 16 kbit/s MP3 for the browser\n");
    std::printf("ours: %.1f x real time\n", kMp3Seconds / ours);
    std::printf("lame: %.1f x real time\n", kMp3Seconds / theirs);
    std::printf("web mp3 speed vs lame: %.2f\n", theirs / ours);
    return 0;
}
