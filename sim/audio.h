// Line audio of a simulated call: silence, a sine tone, or the samples of a
// mono 8000 Hz PCM WAV file (played in a loop), as linear 16-bit samples
// addressed by their index from the start of the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qvsim {

struct AudioSource {
    enum class Type { Silence, Tone, Wav };
    Type type = Type::Silence;
    double hz = 0;
    double dbfs = -10;
    std::shared_ptr<const std::vector<std::int16_t>> samples;  // Wav
    std::string description;  // for the log: "tone 440 Hz", "wav a.wav"
};

// Sample n of the source (n counted from the call start).
std::int16_t SampleAt(const AudioSource& source, std::uint64_t n);

// Loads a WAV file: PCM, 8 or 16 bits, one channel, 8000 samples per second;
// at most 60 s. The error names the file and what is wrong.
qv::Result<std::shared_ptr<const std::vector<std::int16_t>>> LoadWav(const std::filesystem::path& path);

}  // namespace qvsim
