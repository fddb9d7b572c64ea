#include "platform/fs/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

int FlagsOf(File::Mode mode) {
    switch (mode) {
        case File::Mode::Read: return O_RDONLY;
        case File::Mode::ReadWrite: return O_RDWR;
        case File::Mode::CreateReadWrite: return O_RDWR | O_CREAT;
        case File::Mode::Replace: return O_WRONLY | O_CREAT | O_TRUNC;
        case File::Mode::CreateNew: return O_WRONLY | O_CREAT | O_EXCL;
        case File::Mode::Append: return O_WRONLY | O_APPEND;
        case File::Mode::CreateAppend: return O_WRONLY | O_CREAT | O_APPEND;
    }
    return O_RDONLY;
}

FileInfo ToInfo(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), S_ISREG(st.st_mode),
            static_cast<std::uint32_t>(st.st_mode & 07777), S_ISLNK(st.st_mode), static_cast<std::uint32_t>(st.st_gid),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000};
}

// What is still to go of `first` then `second` after `done` bytes, as
// iovecs; returns how many.
int RemainingParts(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second, std::size_t done,
                   iovec (&parts)[2]) {
    int count = 0;
    if (done < first.size()) parts[count++] = {const_cast<std::uint8_t*>(first.data() + done), first.size() - done};
    const std::size_t intoSecond = done > first.size() ? done - first.size() : 0;
    if (intoSecond < second.size())
        parts[count++] = {const_cast<std::uint8_t*>(second.data() + intoSecond), second.size() - intoSecond};
    return count;
}

}  // namespace

Result<FileInfo> InfoOf(const fs::path& path, bool followLinks) {
    struct stat st;
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        const int err = errno;
        return FailOs(err, "cannot stat " + path.string() + ": " + std::strerror(err));
    }
    return ToInfo(st);
}

bool NameExists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

Result<File> File::Open(const fs::path& path, Mode mode, mode_t permissions, bool noFollow) {
    int flags = FlagsOf(mode) | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags, permissions);
    if (fd < 0) {
        const int err = errno;
        const char* what = (flags & O_CREAT) ? "cannot create" : "cannot open";
        return FailOs(err, std::string(what) + " " + path.string() + ": " + std::strerror(err));
    }
    return File(fd, path);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

tl::unexpected<Error> File::Failure(const char* what, int err) const {
    return FailOs(err, std::string(what) + " " + path_.string() + ": " + std::strerror(err));
}

Result<std::size_t> File::Read(std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        ssize_t n = ::read(fd_, into.data() + done, into.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure("cannot read", errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<std::size_t> File::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
    std::size_t done = 0;
    while (done < into.size()) {
        ssize_t n = ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure("cannot read", errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Status File::Write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure("cannot write", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::size_t File::WriteUpTo(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t File::WriteUpToAt(std::uint64_t offset, std::span<const std::uint8_t> first,
                              std::span<const std::uint8_t> second) const {
    const std::size_t total = first.size() + second.size();
    std::size_t done = 0;
    while (done < total) {
        iovec parts[2];
        const int count = RemainingParts(first, second, done, parts);
        ssize_t n = ::pwritev(fd_, parts, count, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t File::AppendUpTo(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) const {
    const std::size_t total = first.size() + second.size();
    std::size_t done = 0;
    while (done < total) {
        iovec parts[2];
        const int count = RemainingParts(first, second, done, parts);
        ssize_t n = ::pwritev2(fd_, parts, count, 0, RWF_APPEND);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EOPNOTSUPP || errno == EINVAL)) {
            // A kernel without per-call append: the end as the file tells it.
            struct stat st;
            if (::fstat(fd_, &st) != 0) break;
            const std::size_t intoFirst = std::min(done, first.size());
            return done + WriteUpToAt(static_cast<std::uint64_t>(st.st_size), first.subspan(intoFirst),
                                      second.subspan(done - intoFirst));
        }
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Status File::Write(std::string_view bytes) {
    return Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Status File::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure("cannot write", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status File::WriteAt(std::uint64_t offset, std::string_view bytes) const {
    return WriteAt(offset, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<FileInfo> File::Info() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Failure("cannot stat", errno);
    return ToInfo(st);
}

Status File::Seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Failure("cannot seek in", errno);
    return {};
}

Status File::Truncate(std::uint64_t size) const {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Failure("cannot truncate", errno);
    return {};
}

Status File::Sync() const {
    if (::fsync(fd_) != 0) return Failure("cannot flush", errno);
    return {};
}

Status File::DataSync() const {
    if (::fdatasync(fd_) != 0) return Failure("cannot flush", errno);
    return {};
}

Status File::SetPermissions(mode_t permissions) const {
    if (::fchmod(fd_, permissions) != 0) return Failure("cannot set the mode of", errno);
    return {};
}

Status File::CopyFrom(File& source) {
    for (;;) {
        ssize_t n = ::copy_file_range(source.fd_, nullptr, fd_, nullptr, 1 << 20, 0);
        if (n == 0) return {};
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        return Failure("cannot copy to", errno);
    }
    // Plain reads and writes where the kernel cannot copy.
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        auto n = source.Read(buffer);
        if (!n) return tl::unexpected(n.error());
        if (*n == 0) return {};
        if (auto written = Write(std::span(buffer).first(*n)); !written) return written;
    }
}

Status File::Close() {
    if (fd_ < 0) return {};
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return Failure("cannot close", errno);
    return {};
}

}  // namespace qv::platform
