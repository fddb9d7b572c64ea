// Read-only access to the audio of a raw recording in TempData, shared by the
// conversion and the split: the file opened for reading only (the raw
// recording is never changed by either), its header read with the capture
// side's fixed layout, and the audio span it holds. Also the small file
// helpers both need: full reads and writes that say why they failed.
//
// Audio span: from the end of the header, the header's data size, cut to what
// the file really holds (a closed-out recording may be shorter than its
// header says; bytes after the data, such as an already appended trailer,
// are not audio) and to whole blocks of the format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/audio/wave_format.h"
#include "common/wav_header.h"
#include "platform/fs/file.h"
#include "platform/result.h"

namespace qvmanager {

namespace fs = std::filesystem;

// Reads exactly `buffer.size()` bytes at `offset`.
qv::Status ReadAt(const qv::platform::File& file, uint64_t offset, std::span<uint8_t> buffer);

// Writes all of `bytes` at the current position / at `offset`.
qv::Status WriteAll(qv::platform::File& file, std::span<const uint8_t> bytes);
qv::Status WriteAllAt(const qv::platform::File& file, uint64_t offset, std::span<const uint8_t> bytes);

// Deletes a file of ours (a half-written output), ignoring a failure.
void RemoveQuietly(const fs::path& path);

// Creates (or truncates) an output file for writing. Refuses to follow a
// symbolic link.
qv::Result<qv::platform::File> CreateOutputFile(const fs::path& path);

struct RawAudio {
    qv::platform::File file;
    qv::audio::WaveFormat format;  // the header's format fields, no extra bytes
    uint64_t dataOffset = 0;       // where the audio starts
    uint32_t dataBytes = 0;        // the audio span (see the file comment)
};

// Opening failures and header failures are told apart for the callers' logs.
enum class RawAudioFailure { Open, Header };
struct RawAudioError {
    RawAudioFailure kind;
    std::string message;
};

tl::expected<RawAudio, RawAudioError> OpenRawAudio(const fs::path& path);

}  // namespace qvmanager
