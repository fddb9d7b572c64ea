#include "manager/conversion/raw_audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace qvmanager {

namespace {

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

qv::Status FileDescriptor::Close() {
    if (fd_ < 0) return {};
    const int rc = ::close(release());
    if (rc != 0 && errno != EINTR) return qv::Fail("close: " + ErrnoText());
    return {};
}

qv::Status ReadAt(int fd, uint64_t offset, std::span<uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return qv::Fail("read: " + ErrnoText());
        if (n == 0) return qv::Fail("read: file ended " + std::to_string(buffer.size() - done) + " bytes early");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

qv::Status WriteAll(int fd, std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return qv::Fail("write: " + ErrnoText());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

qv::Status WriteAllAt(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return qv::Fail("write: " + ErrnoText());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

qv::Result<FileDescriptor> CreateOutputFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return qv::Fail("cannot create " + path.string() + ": " + ErrnoText());
    return FileDescriptor(fd);
}

tl::expected<RawAudio, RawAudioError> OpenRawAudio(const fs::path& path) {
    auto fail = [&](RawAudioFailure kind, std::string why) {
        return tl::unexpected(RawAudioError{kind, path.filename().string() + ": " + std::move(why)});
    };
    RawAudio raw;
    raw.fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!raw.fd) return fail(RawAudioFailure::Open, "cannot open: " + ErrnoText());
    struct stat st {};
    if (::fstat(raw.fd.get(), &st) != 0) return fail(RawAudioFailure::Open, "cannot stat: " + ErrnoText());
    if (!S_ISREG(st.st_mode)) return fail(RawAudioFailure::Open, "not a regular file");

    std::array<uint8_t, qv::kAlawWavHeaderSize> head{};
    const std::size_t have = std::min<uint64_t>(head.size(), static_cast<uint64_t>(st.st_size));
    if (auto r = ReadAt(raw.fd.get(), 0, {head.data(), have}); !r) return fail(RawAudioFailure::Open, r.error().message);
    auto info = qv::ParseWavHeader({head.data(), have});
    if (!info) return fail(RawAudioFailure::Header, info.error().message);
    raw.header = *info;
    raw.format = qv::audio::WaveFormat{info->formatTag,    info->channels,   info->samplesPerSecond,
                                       info->bytesPerSecond, info->blockAlign, info->bitsPerSample, {}};
    raw.dataOffset = info->headerSize;
    const uint64_t held = static_cast<uint64_t>(st.st_size) - info->headerSize;
    uint64_t bytes = std::min<uint64_t>(info->dataSize, held);
    if (info->blockAlign > 1) bytes -= bytes % info->blockAlign;
    raw.dataBytes = static_cast<uint32_t>(bytes);
    return raw;
}

}  // namespace qvmanager
