#include "platform/fs/file_ops.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace qv::platform {

namespace {

std::string Why(const fs::path& path, const char* what, int err) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

fs::path TemporaryNameFor(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    return path.parent_path() /
           ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

Status WriteAll(int fd, std::string_view bytes, const fs::path& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(Why(path, "cannot write", errno));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

// Writes a complete temporary file next to `path` and returns its name.
Result<fs::path> WriteTemporary(const fs::path& path, std::string_view bytes, mode_t mode) {
    fs::path tmp = TemporaryNameFor(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Fail(Why(tmp, "cannot create", errno));
    // The mode is exact even under a restrictive or permissive umask.
    ::fchmod(fd, mode);
    auto written = WriteAll(fd, bytes, tmp);
    if (written && ::fsync(fd) != 0) written = Fail(Why(tmp, "cannot flush", errno));
    ::close(fd);
    if (!written) {
        ::unlink(tmp.c_str());
        return tl::unexpected(written.error());
    }
    return tmp;
}

template <class Op>
auto Retry(RetryPolicy policy, Op op) -> decltype(op()) {
    for (int attempt = 1;; ++attempt) {
        auto result = op();
        if (result || (policy.attempts && attempt >= *policy.attempts)) return result;
        std::this_thread::sleep_for(policy.interval);
    }
}

}  // namespace

Result<std::string> ReadWholeFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(Why(path, "cannot open", errno));
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Fail(Why(path, "cannot read", err));
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

Status WriteFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    auto tmp = WriteTemporary(path, bytes, mode);
    if (!tmp) return tl::unexpected(tmp.error());
    if (::rename(tmp->c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp->c_str());
        return Fail(Why(path, "cannot replace", err));
    }
    return {};
}

Result<bool> CreateFileExclusively(const fs::path& path, std::string_view bytes, mode_t mode) {
    auto tmp = WriteTemporary(path, bytes, mode);
    if (!tmp) return tl::unexpected(tmp.error());
    int rc = ::link(tmp->c_str(), path.c_str());
    int err = errno;
    ::unlink(tmp->c_str());
    if (rc == 0) return true;
    if (err == EEXIST) return false;
    return Fail(Why(path, "cannot create", err));
}

Status RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // Filesystems without RENAME_NOREPLACE: link refuses an existing name too.
        if (::link(from.c_str(), to.c_str()) != 0) return Fail(Why(to, "cannot rename to", errno));
        ::unlink(from.c_str());
        return {};
    }
    return Fail(Why(to, "cannot rename to", err));
}

Result<std::string> ReadWholeFileRetried(const fs::path& path, RetryPolicy policy) {
    return Retry(policy, [&] { return ReadWholeFile(path); });
}

Status RenameRetried(const fs::path& from, const fs::path& to, RetryPolicy policy) {
    return Retry(policy, [&]() -> Status {
        if (::rename(from.c_str(), to.c_str()) == 0) return {};
        return Fail(Why(from, "cannot rename", errno));
    });
}

Status RemoveRetried(const fs::path& path, RetryPolicy policy) {
    return Retry(policy, [&]() -> Status {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
        return Fail(Why(path, "cannot delete", errno));
    });
}

Status AppendToFile(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(Why(path, "cannot open", errno));
    auto written = WriteAll(fd, bytes, path);
    ::close(fd);
    return written;
}

}  // namespace qv::platform
