// Test fixtures for the conversion and split tests: raw recordings as the
// capture side writes them (its own header functions), deterministic tones,
// a reader of the WAV files we and outside tools write, and mpg123 run as a
// process to decode MP3.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/audio/g711.h"
#include "common/byte_order.h"
#include "common/wav_header.h"
#include "platform/process/process.h"
#include "tests/support/install_root.h"

namespace qvtest {

namespace fs = std::filesystem;

// Two directions of a call: 440 Hz left, 1000 Hz right, A-law.
inline std::string AlawStereoTone(std::size_t frames) {
    std::string audio(frames * 2, '\0');
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        audio[2 * i] = static_cast<char>(qv::audio::LinearToAlaw(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t))));
        audio[2 * i + 1] =
            static_cast<char>(qv::audio::LinearToAlaw(static_cast<int16_t>(6000 * std::sin(2 * M_PI * 1000 * t))));
    }
    return audio;
}

// Unsigned 8-bit PCM mono, 440 Hz.
inline std::string Pcm8Tone(std::size_t frames) {
    std::string audio(frames, '\0');
    for (std::size_t i = 0; i < frames; ++i)
        audio[i] = static_cast<char>(128 + static_cast<int>(60 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000.0)));
    return audio;
}

// Bytes whose value is the second they belong to, so a cut can be checked.
inline std::string SecondsPattern(std::size_t seconds, std::size_t bytesPerSecond) {
    std::string audio;
    for (std::size_t s = 0; s < seconds; ++s) audio.append(bytesPerSecond, static_cast<char>(s + 1));
    return audio;
}

inline std::string Bytes(const auto& array) { return std::string(array.begin(), array.end()); }

// A ZS-style raw recording (46-byte A-law header) / ZM-style (44-byte PCM header).
inline std::string AlawRecording(const std::string& audio) {
    return Bytes(qv::AlawWavHeader(static_cast<uint32_t>(audio.size()))) + audio;
}
inline std::string PcmRecording(const std::string& audio) {
    return Bytes(qv::PcmWavHeader(static_cast<uint32_t>(audio.size()))) + audio;
}

// A WAV file walked chunk by chunk: the format block and the data chunk.
struct WavFile {
    std::string formatBlock;
    std::size_t dataOffset = 0;
    uint32_t dataSize = 0;
    uint32_t riffSize = 0;
    uint16_t Tag() const { return qv::LoadLe16(formatBlock, 0); }
    uint16_t Channels() const { return qv::LoadLe16(formatBlock, 2); }
};

inline std::optional<WavFile> ReadWav(const std::string& b) {
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return std::nullopt;
    WavFile w;
    w.riffSize = qv::LoadLe32(b, 4);
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = qv::LoadLe32(b, at + 4);
        if (id == "fmt ") w.formatBlock = b.substr(at + 8, size);
        if (id == "data") {
            w.dataOffset = at + 8;
            w.dataSize = size;
            return w;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// Decodes an MP3 file with mpg123 into a WAV file; nullopt when it failed.
inline std::optional<WavFile> DecodeWithMpg123(const fs::path& mp3, const fs::path& wav, std::string* pcm = nullptr) {
    qv::platform::SpawnOptions opt;
    opt.args = {"-q", "-w", wav.string(), mp3.string()};
    opt.stderrPath = wav.string() + ".err";
    auto pid = qv::platform::SpawnProcess("/usr/bin/mpg123", opt);
    if (!pid) return std::nullopt;
    auto status = qv::platform::WaitProcess(*pid, std::chrono::seconds(120));
    if (!status || !status->exited || status->code != 0) return std::nullopt;
    const std::string bytes = qv::test::ReadFileBytes(wav);
    auto w = ReadWav(bytes);
    if (w && pcm) *pcm = bytes.substr(w->dataOffset, w->dataSize);
    return w;
}

// A fresh folder for one test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "qvconv-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace qvtest
