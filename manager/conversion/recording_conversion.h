// ConvertRecording: converts a raw recording from TempData into a WAV file of
// a target format, for the mover to store in place of the raw file.
//
// How: the raw file is opened read-only and streamed in 32000-byte blocks
// through the codec registry (decode to 16-bit PCM, change channels, encode);
// exactly the encoder's output is written, the MP3 encoder flushed at the end.
// The output gets the header of a converted recording: the target format
// block as given, "data" right after "fmt ", sizes rewritten at the end. The
// buffers are allocated once; memory does not grow with the recording.
//
// The result is the bare WAV at `outputPath` (no trailer: the mover appends
// it, then moves the file into place under `mutexconv`). On any failure the
// output file is removed, the raw recording is untouched, and the error
// carries the QVManager.log message for the mover to log before it stores the
// raw recording unconverted. Nothing here takes a lock or touches VoiceData.
//
// Limits: sources and targets are what the codec registry knows (no
// resampling); the output must fit the 32-bit sizes of a WAV header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "common/audio/wave_format.h"

namespace qvmanager {

struct ConversionError {
    // The QVManager.log message, without the leading date and time and the
    // line end: " Ошибка конвертера zs-3 код 512" for a codec failure,
    // " Ошибка 9" (the step reached) for a file failure.
    std::string logText;
    std::string detail;  // what failed and why, for diagnostics
};

struct ConvertedRecording {
    uint32_t dataBytes = 0;  // audio bytes in the output
    uint64_t fileBytes = 0;  // header + audio
};

// Codec error codes written after "код": what the system's codecs report for
// a conversion that is not possible and for a failed conversion call.
inline constexpr unsigned kCodecNotPossible = 512;
inline constexpr unsigned kCodecError = 1;

// `outputPath` is the caller's temporary file (an existing file there is
// replaced); its folder must exist.
tl::expected<ConvertedRecording, ConversionError> ConvertRecording(const std::filesystem::path& rawPath,
                                                                   const qv::audio::WaveFormat& target,
                                                                   const std::filesystem::path& outputPath);

}  // namespace qvmanager
