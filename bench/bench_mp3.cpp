// Conversion speed of a recording to MP3: one hour of two-channel A-law (a ZS
// recording) converted by ConvertRecording into 16 kbit/s joint-stereo MP3,
// beside the lame command-line encoder given the same audio as a 16-bit PCM
// WAV file and the same settings (bitrate, mode, quality, sample rate, no
// tag frame, no ReplayGain). Each is run three times in turn, the best run
// counts. Speeds are multiples of real time; the last line is ours divided
// by lame's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/mp3_bench.h"
#include "common/audio/codec_registry.h"
#include "common/wav_header.h"
#include "manager/conversion/recording_conversion.h"

namespace fs = std::filesystem;
namespace audio = qv::audio;
using qvbench::kMp3Seconds;
using qvbench::Seconds;

int main() {
    const fs::path dir = fs::temp_directory_path() / ("qvbench-mp3-" + std::to_string(qv::platform::CurrentProcessId()));
    fs::create_directories(dir);
    const std::string alaw = qvbench::MakeAlawHour();
    const fs::path raw = dir / "021.03.2024 10 00 00 KOLVEN_S0000123 - 5.wav";
    const auto alawHeader = qv::AlawWavHeader(static_cast<uint32_t>(alaw.size()));
    qvbench::WriteFile(raw, std::string(alawHeader.begin(), alawHeader.end()), alaw);
    qvbench::WritePcmWav(dir / "input.wav", alaw);  // lame's input: the same audio decoded
    auto target = audio::FindConvertibleFormat(audio::G711Format(audio::kTagAlaw, 2),
                                               {audio::kTagMp3, 2, 8000, 2000, 1, 0, {}});
    if (!target) {
        std::fprintf(stderr, "no 16 kbit/s stereo MP3 format\n");
        return 1;
    }

    double ours = 1e9, theirs = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = qvmanager::ConvertRecording(raw, *target, dir / "ours.wav");
        ours = std::min(ours, Seconds(std::chrono::steady_clock::now() - t0));
        if (!r) {
            std::fprintf(stderr, "conversion failed: %s (%s)\n", r.error().logText.c_str(), r.error().detail.c_str());
            return 1;
        }

        const double lame = qvbench::RunLame(dir / "input.wav", dir / "lame.mp3");
        if (lame < 0) {
            std::fprintf(stderr, "lame failed\n");
            return 1;
        }
        theirs = std::min(theirs, lame);
        std::printf("run %d: ours %.2f s (%llu bytes of MP3), lame %.2f s (%llu bytes)\n", run + 1, ours,
                    static_cast<unsigned long long>(r->dataBytes), theirs,
                    static_cast<unsigned long long>(fs::file_size(dir / "lame.mp3")));
    }
    fs::remove_all(dir);
    std::printf("one hour of two-channel A-law to 16 kbit/s joint-stereo MP3\n");
    std::printf("ours: %.1f x real time\n", kMp3Seconds / ours);
    std::printf("lame: %.1f x real time\n", kMp3Seconds / theirs);
    std::printf("mp3 speed vs lame: %.2f\n", theirs / ours);
    return 0;
}
