// Conversion speed of a recording to MP3: one hour of two-channel A-law (a ZS
// recording) converted by ConvertRecording into 16 kbit/s joint-stereo MP3,
// beside the lame command-line encoder given the same audio as a 16-bit PCM
// WAV file and the same settings (bitrate, mode, quality, sample rate, no
// tag frame, no ReplayGain). Each is run three times in turn, the best run
// counts. Speeds are multiples of real time; the last line is ours divided
// by lame's.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/mp3_bench.h"
#include "common/audio/codec_registry.h"
#include "common/wav_header.h"
#include "manager/conversion/recording_conversion.h"

namespace fs = std::filesystem;
namespace audio = qv::audio;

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

    const int code = qvbench::CompareWithLame(dir, "one hour of two-channel A-law to 16 kbit/s joint-stereo MP3",
                                              "mp3 speed vs lame", [&]() -> std::uint64_t {
                                                  auto r = qvmanager::ConvertRecording(raw, *target, dir / "ours.wav");
                                                  if (!r) {
                                                      std::fprintf(stderr, "%s (%s)\n", r.error().logText.c_str(),
                                                                   r.error().detail.c_str());
                                                      return 0;
                                                  }
                                                  return r->dataBytes;
                                              });
    fs::remove_all(dir);
    return code;
}
