#include "platform/mutex/installation_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace qv::platform {

namespace fs = std::filesystem;

Result<InstallationLock> InstallationLock::Acquire(const fs::path& installationRoot, std::string_view program) {
    const fs::path folder = installationRoot / ".locks";
    const fs::path file = folder / (std::string(program) + ".lock");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Fail("cannot create the lock folder " + folder.string() + ": " + ec.message());
    // Read-only is enough for flock and lets a lock file created by another
    // user be shared.
    int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return FailOs(errno, "cannot open the lock file " + file.string() + ": " + std::strerror(errno));
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstallationLock(fd, file);
        const int err = errno;
        if (err == EINTR) continue;
        ::close(fd);
        if (err == EWOULDBLOCK) return Fail(file.string() + " is held by another process");
        return FailOs(err, "cannot lock " + file.string() + ": " + std::strerror(err));
    }
}

InstallationLock::InstallationLock(InstallationLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

InstallationLock& InstallationLock::operator=(InstallationLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

InstallationLock::~InstallationLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qv::platform
