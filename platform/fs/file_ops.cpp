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

#include "platform/fs/file.h"

namespace qv::platform {

namespace {

tl::unexpected<Error> Failure(const fs::path& path, const char* what, int err) {
    return FailOs(err, std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

fs::path TemporaryNameFor(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    return path.parent_path() /
           ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

// Writes a complete temporary file next to `path` and returns its name.
Result<fs::path> WriteTemporary(const fs::path& path, std::string_view bytes, mode_t mode, bool flush = true) {
    fs::path tmp = TemporaryNameFor(path);
    auto file = File::Open(tmp, File::Mode::CreateNew, mode);
    if (!file) return tl::unexpected(file.error());
    // The mode is exact even under a restrictive or permissive umask.
    (void)file->SetPermissions(mode);
    Status written = file->Write(bytes);
    if (written && flush) written = file->Sync();
    if (written) written = file->Close();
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
    auto file = File::Open(path, File::Mode::Read);
    if (!file) return tl::unexpected(file.error());
    std::string data;
    std::uint8_t buffer[65536];
    for (;;) {
        auto n = file->Read(buffer);
        if (!n) return tl::unexpected(n.error());
        data.append(reinterpret_cast<const char*>(buffer), *n);
        if (*n < sizeof buffer) return data;
    }
}

namespace {

Status ReplaceWith(const fs::path& path, std::string_view bytes, mode_t mode, bool flush) {
    auto tmp = WriteTemporary(path, bytes, mode, flush);
    if (!tmp) return tl::unexpected(tmp.error());
    if (::rename(tmp->c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp->c_str());
        return Failure(path, "cannot replace", err);
    }
    return {};
}

}  // namespace

Status WriteFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    return ReplaceWith(path, bytes, mode, true);
}

Status WriteExchangeFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    return ReplaceWith(path, bytes, mode, false);
}

std::pair<Status, Status> WriteExchangeFilePairAtomically(const fs::path& first, const fs::path& second,
                                                          std::string_view bytes, mode_t mode) {
    auto tmp = WriteTemporary(first, bytes, mode, false);
    if (!tmp) return {tl::unexpected(tmp.error()), WriteExchangeFileAtomically(second, bytes, mode)};
    // The second name is linked and renamed into place before the first
    // is: once a name is in place its reader may take and delete it.
    Status secondWritten;
    const fs::path secondTmp = TemporaryNameFor(second);
    if (::link(tmp->c_str(), secondTmp.c_str()) == 0) {
        if (::rename(secondTmp.c_str(), second.c_str()) != 0) {
            const int err = errno;
            ::unlink(secondTmp.c_str());
            secondWritten = Failure(second, "cannot replace", err);
        }
    } else {
        secondWritten = WriteExchangeFileAtomically(second, bytes, mode);
    }
    Status firstWritten;
    if (::rename(tmp->c_str(), first.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp->c_str());
        firstWritten = Failure(first, "cannot replace", err);
    }
    return {std::move(firstWritten), std::move(secondWritten)};
}

Result<bool> CreateFileExclusively(const fs::path& path, std::string_view bytes, mode_t mode) {
    auto tmp = WriteTemporary(path, bytes, mode);
    if (!tmp) return tl::unexpected(tmp.error());
    int rc = ::link(tmp->c_str(), path.c_str());
    int err = errno;
    ::unlink(tmp->c_str());
    if (rc == 0) return true;
    if (err == EEXIST) return false;
    return Failure(path, "cannot create", err);
}

Status RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // Filesystems without RENAME_NOREPLACE: link refuses an existing name too.
        if (::link(from.c_str(), to.c_str()) != 0) return Failure(to, "cannot rename to", errno);
        ::unlink(from.c_str());
        return {};
    }
    return Failure(to, "cannot rename to", err);
}

Result<std::string> ReadWholeFileRetried(const fs::path& path, RetryPolicy policy) {
    return Retry(policy, [&] { return ReadWholeFile(path); });
}

Status RenameRetried(const fs::path& from, const fs::path& to, RetryPolicy policy) {
    return Retry(policy, [&]() -> Status {
        if (::rename(from.c_str(), to.c_str()) == 0) return {};
        return Failure(from, "cannot rename", errno);
    });
}

Status RemoveRetried(const fs::path& path, RetryPolicy policy) {
    return Retry(policy, [&]() -> Status {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
        return Failure(path, "cannot delete", errno);
    });
}

Status AppendToFile(const fs::path& path, std::string_view bytes) {
    auto file = File::Open(path, File::Mode::CreateAppend);
    if (!file) return tl::unexpected(file.error());
    return file->Write(bytes);
}

}  // namespace qv::platform
