// Read-only access to the audio of a raw recording in TempData, shared by the
// conversion and the split: the file opened for reading only (the raw
// recording is never changed by either), its header read with the capture
// side's fixed layout, and the audio span it holds. Also the small file
// helpers both need: an owned descriptor, full reads and writes that say why
// they failed.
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
#include "platform/result.h"

namespace qvmanager {

namespace fs = std::filesystem;

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.release()) {}
    FileDescriptor& operator=(FileDescriptor&& o) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports a failed close (the last chance to see a write error).
    qv::Status Close();

private:
    int fd_ = -1;
};

// Reads exactly `buffer.size()` bytes at `offset`.
qv::Status ReadAt(int fd, uint64_t offset, std::span<uint8_t> buffer);

// Writes all of `bytes` at the current position / at `offset`.
qv::Status WriteAll(int fd, std::span<const uint8_t> bytes);
qv::Status WriteAllAt(int fd, uint64_t offset, std::span<const uint8_t> bytes);

// Creates (or truncates) an output file for writing. Refuses to follow a
// symbolic link.
qv::Result<FileDescriptor> CreateOutputFile(const fs::path& path);

struct RawAudio {
    FileDescriptor fd;
    qv::WavHeaderInfo header;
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
