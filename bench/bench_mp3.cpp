// Conversion speed of a recording to MP3: one hour of two-channel A-law (a ZS
// recording) converted by ConvertRecording into 16 kbit/s joint-stereo MP3,
// beside the lame command-line encoder given the same audio as a 16-bit PCM
// WAV file and the same settings (bitrate, mode, quality, sample rate, no
// tag frame, no ReplayGain). Each is run three times in turn, the best run
// counts. Speeds are multiples of real time; the last line is ours divided
// by lame's.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/audio/codec_registry.h"
#include "common/audio/g711.h"
#include "common/wav_header.h"
#include "manager/conversion/recording_conversion.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;
namespace audio = qv::audio;

namespace {

constexpr std::size_t kSeconds = 3600;
constexpr std::size_t kFrames = kSeconds * 8000;

// Speech-band content: two voices of drifting tones over noise, A-law.
std::string MakeAlaw() {
    std::string a(kFrames * 2, '\0');
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 600);
    for (std::size_t i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double l = 7000 * std::sin(2 * M_PI * (300 + 200 * std::sin(t * 0.7)) * t) * (0.5 + 0.5 * std::sin(t * 3));
        const double r = 5000 * std::sin(2 * M_PI * (500 + 300 * std::sin(t * 0.4)) * t) * (0.5 + 0.5 * std::cos(t * 2));
        a[2 * i] = static_cast<char>(audio::LinearToAlaw(static_cast<int16_t>(l + noise(rng))));
        a[2 * i + 1] = static_cast<char>(audio::LinearToAlaw(static_cast<int16_t>(r + noise(rng))));
    }
    return a;
}

void Write(const fs::path& p, const std::string& head, const std::string& body) {
    std::ofstream f(p, std::ios::binary);
    f << head << body;
}

std::string PcmWav(const std::string& alaw) {
    std::string pcm(alaw.size() * 2, '\0');
    for (std::size_t i = 0; i < alaw.size(); ++i) {
        const auto s = static_cast<uint16_t>(audio::AlawToLinear(static_cast<uint8_t>(alaw[i])));
        pcm[2 * i] = static_cast<char>(s & 0xFF);
        pcm[2 * i + 1] = static_cast<char>(s >> 8);
    }
    return pcm;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("qvbench-mp3-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string alaw = MakeAlaw();
    const fs::path raw = dir / "021.03.2024 10 00 00 KOLVEN_S0000123 - 5.wav";
    const auto alawHeader = qv::AlawWavHeader(static_cast<uint32_t>(alaw.size()));
    Write(raw, std::string(alawHeader.begin(), alawHeader.end()), alaw);
    {
        // lame's input: the same audio decoded, in a plain 16-bit stereo WAV.
        const std::string pcm = PcmWav(alaw);
        std::string h = "RIFF";
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(v >> (8 * i))); };
        put32(static_cast<uint32_t>(pcm.size() + 36));
        h += "WAVEfmt ";
        put32(16);
        h += audio::PcmFormat(2, 16).Serialize().substr(0, 16);
        h += "data";
        put32(static_cast<uint32_t>(pcm.size()));
        Write(dir / "input.wav", h, pcm);
    }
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

        qv::platform::SpawnOptions opt;
        opt.args = {"--silent", "-b", "16", "--cbr", "-m", "j", "-q", "5", "--resample", "8", "-t", "--noreplaygain",
                    (dir / "input.wav").string(), (dir / "lame.mp3").string()};
        t0 = std::chrono::steady_clock::now();
        auto pid = qv::platform::SpawnProcess("/usr/bin/lame", opt);
        auto status = pid ? qv::platform::WaitProcess(*pid) : std::nullopt;
        theirs = std::min(theirs, Seconds(std::chrono::steady_clock::now() - t0));
        if (!status || !status->exited || status->code != 0) {
            std::fprintf(stderr, "lame failed\n");
            return 1;
        }
        std::printf("run %d: ours %.2f s (%llu bytes of MP3), lame %.2f s (%llu bytes)\n", run + 1, ours,
                    static_cast<unsigned long long>(r->dataBytes), theirs,
                    static_cast<unsigned long long>(fs::file_size(dir / "lame.mp3")));
    }
    fs::remove_all(dir);
    std::printf("one hour of two-channel A-law to 16 kbit/s joint-stereo MP3\n");
    std::printf("ours: %.1f x real time\n", kSeconds / ours);
    std::printf("lame: %.1f x real time\n", kSeconds / theirs);
    std::printf("mp3 speed vs lame: %.2f\n", theirs / ours);
    return 0;
}
