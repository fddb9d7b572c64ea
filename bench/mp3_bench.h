// What the MP3 benchmarks share: an hour of two-channel A-law speech-band
// content (the input), the same audio decoded into a plain 16-bit stereo WAV
// for the lame command-line encoder, and the run of lame at the settings our
// encoder uses (16 kbit/s CBR joint stereo, quality 5, 8000 Hz out, no tag
// frame, no ReplayGain).
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "common/audio/g711.h"
#include "common/audio/wave_format.h"
#include "platform/process/process.h"

namespace qvbench {

inline constexpr std::size_t kMp3Seconds = 3600;
inline constexpr std::size_t kMp3Frames = kMp3Seconds * 8000;

// Speech-band content: two voices of drifting tones over noise, A-law,
// byte-interleaved.
inline std::string MakeAlawHour() {
    namespace audio = qv::audio;
    std::string a(kMp3Frames * 2, '\0');
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 600);
    for (std::size_t i = 0; i < kMp3Frames; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double l = 7000 * std::sin(2 * M_PI * (300 + 200 * std::sin(t * 0.7)) * t) * (0.5 + 0.5 * std::sin(t * 3));
        const double r = 5000 * std::sin(2 * M_PI * (500 + 300 * std::sin(t * 0.4)) * t) * (0.5 + 0.5 * std::cos(t * 2));
        a[2 * i] = static_cast<char>(audio::LinearToAlaw(static_cast<int16_t>(l + noise(rng))));
        a[2 * i + 1] = static_cast<char>(audio::LinearToAlaw(static_cast<int16_t>(r + noise(rng))));
    }
    return a;
}

inline void WriteFile(const std::filesystem::path& p, const std::string& head, const std::string& body) {
    std::ofstream f(p, std::ios::binary);
    f << head << body;
}

// The A-law audio decoded, as a 16-bit stereo PCM WAV file (lame's input).
inline void WritePcmWav(const std::filesystem::path& p, const std::string& alaw) {
    namespace audio = qv::audio;
    std::string pcm(alaw.size() * 2, '\0');
    for (std::size_t i = 0; i < alaw.size(); ++i) {
        const auto s = static_cast<uint16_t>(audio::AlawToLinear(static_cast<uint8_t>(alaw[i])));
        pcm[2 * i] = static_cast<char>(s & 0xFF);
        pcm[2 * i + 1] = static_cast<char>(s >> 8);
    }
    std::string h = "RIFF";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(v >> (8 * i)));
    };
    put32(static_cast<uint32_t>(pcm.size() + 36));
    h += "WAVEfmt ";
    put32(16);
    h += audio::PcmFormat(2, 16).Serialize().substr(0, 16);
    h += "data";
    put32(static_cast<uint32_t>(pcm.size()));
    WriteFile(p, h, pcm);
}

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One run of the lame command line from `input` to `output`; its wall time
// in seconds, or a negative value when lame failed.
inline double RunLame(const std::filesystem::path& input, const std::filesystem::path& output) {
    qv::platform::SpawnOptions opt;
    opt.args = {"--silent", "-b", "16", "--cbr", "-m", "j", "-q", "5", "--resample", "8", "-t", "--noreplaygain",
                input.string(), output.string()};
    const auto t0 = std::chrono::steady_clock::now();
    auto pid = qv::platform::SpawnProcess("/usr/bin/lame", opt);
    auto status = pid ? qv::platform::WaitProcess(*pid) : std::nullopt;
    const double took = Seconds(std::chrono::steady_clock::now() - t0);
    if (!status || !status->exited || status->code != 0) return -1;
    return took;
}

// Runs `ours` (the bytes of MP3 it made; 0 when it failed) and lame from
// `dir`/input.wav in turn three times, the best run of each counting, and
// prints each run, `what`, both speeds in multiples of real time and last
// `figure` followed by ours over lame's. Returns the program's exit code.
inline int CompareWithLame(const std::filesystem::path& dir, const char* what, const char* figure,
                           const std::function<std::uint64_t()>& ours) {
    double best = 1e9, theirs = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint64_t bytes = ours();
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - t0));
        if (bytes == 0) {
            std::fprintf(stderr, "conversion failed\n");
            return 1;
        }
        const double lame = RunLame(dir / "input.wav", dir / "lame.mp3");
        if (lame < 0) {
            std::fprintf(stderr, "lame failed\n");
            return 1;
        }
        theirs = std::min(theirs, lame);
        std::printf("run %d: ours %.2f s (%llu bytes of MP3), lame %.2f s (%llu bytes)\n", run + 1, best,
                    static_cast<unsigned long long>(bytes), theirs,
                    static_cast<unsigned long long>(std::filesystem::file_size(dir / "lame.mp3")));
    }
    std::printf("%s\n", what);
    std::printf("ours: %.1f x real time\n", kMp3Seconds / best);
    std::printf("lame: %.1f x real time\n", kMp3Seconds / theirs);
    std::printf("%s: %.2f\n", figure, theirs / best);
    return 0;
}

}  // namespace qvbench
