// Recordings for the action tests: stored files as the record manager leaves
// them (a WAV header, audio, the 200-byte trailer) holding a chirp, so a
// played copy can be told from any other sound by correlation.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/audio/g711.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"

namespace qvconsole::test {

// A chirp from 300 to 2500 Hz, `seconds` long at 8000 Hz, with amplitude `peak`.
inline std::vector<std::int16_t> Chirp(double seconds, double peak = 12000) {
    const std::size_t n = static_cast<std::size_t>(seconds * 8000);
    std::vector<std::int16_t> out(n);
    const double f0 = 300, f1 = 2500, t1 = seconds;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 8000;
        const double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * t1));
        out[i] = static_cast<std::int16_t>(peak * std::sin(phase));
    }
    return out;
}

inline std::string Bytes(const auto& array) { return std::string(array.begin(), array.end()); }

// Two-channel A-law, both channels the chirp, with a trailer.
inline std::string AlawRecording(double seconds) {
    const auto pcm = Chirp(seconds);
    std::string audio(pcm.size() * 2, '\0');
    for (std::size_t i = 0; i < pcm.size(); ++i)
        audio[2 * i] = audio[2 * i + 1] = static_cast<char>(qv::audio::LinearToAlaw(pcm[i]));
    return Bytes(qv::AlawWavHeader(static_cast<std::uint32_t>(audio.size()))) + audio +
           qv::StoredTrailerBytes("0123", "101", "0456");
}

// 8-bit unsigned PCM mono, the chirp, with a trailer.
inline std::string PcmRecording(double seconds) {
    const auto pcm = Chirp(seconds);
    std::string audio(pcm.size(), '\0');
    for (std::size_t i = 0; i < pcm.size(); ++i) audio[i] = static_cast<char>((pcm[i] >> 8) + 128);
    return Bytes(qv::PcmWavHeader(static_cast<std::uint32_t>(audio.size()))) + audio +
           qv::StoredTrailerBytes("0123", "101", "0456");
}

}  // namespace qvconsole::test
