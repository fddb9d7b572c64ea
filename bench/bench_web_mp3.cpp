// Transcoding speed of the web interface's playback: one hour of two-channel
// A-law stored as a ZS recording (header, audio, trailer) made into an MP3 by
// ConvertWavToMp3, beside the lame command-line encoder given the same audio
// as a 16-bit PCM WAV file and the same settings (bench/mp3_bench.h). Each is
// run three times in turn, the best run counts. Speeds are multiples of real
// time; the last line is ours over lame's (target: at least 1.0).
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/mp3_bench.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "server/web/records/mp3_transcoding.h"

namespace fs = std::filesystem;

int main() {
    const fs::path dir = fs::temp_directory_path() / ("qvbench-web-mp3-" + std::to_string(qv::platform::CurrentProcessId()));
    fs::create_directories(dir / "res");
    const std::string alaw = qvbench::MakeAlawHour();
    const fs::path stored = dir / "Trunk 5100000.wav";
    const auto header = qv::AlawWavHeader(static_cast<uint32_t>(alaw.size()));
    qvbench::WriteFile(stored, std::string(header.begin(), header.end()),
                       alaw + qv::StoredTrailerBytes("84951234567", "201", "777"));
    qvbench::WritePcmWav(dir / "input.wav", alaw);

    const int code = qvbench::CompareWithLame(
        dir, "one hour of two-channel A-law to a 16 kbit/s MP3 for the browser", "web mp3 speed vs lame",
        [&]() -> std::uint64_t {
            const fs::path mp3 = qvhttp::ConvertWavToMp3(stored, dir / "res", [](std::string_view line) {
                std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
            });
            if (mp3.empty()) return 0;
            const std::uint64_t bytes = fs::file_size(mp3);
            fs::remove(mp3);  // as the router does once it has sent it
            return bytes >= qvbench::kMp3Seconds * 1900 ? bytes : 0;
        });
    fs::remove_all(dir);
    return code;
}
