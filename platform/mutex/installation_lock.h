// The lock that makes a daemon the only one of its program in an
// installation: an exclusive flock on <root>/.locks/<program>.lock, held for
// the life of the InstallationLock object. A second process of the same
// program and installation gets an error from Acquire and is expected to exit
// with a log line; a holder that dies releases the lock with its descriptor,
// so a killed daemon never blocks its successor.
//
// Limits: the lock is per installation root, not machine-wide; two
// installations run side by side. The descriptor is close-on-exec, so
// children started by the holder do not inherit the lock. Within one process
// a second Acquire of the same lock fails as well (flock locks belong to the
// open file description, and each Acquire opens its own).
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace qv::platform {

class InstallationLock {
public:
    // Takes the lock at once or fails: "held by another process" when a
    // running process holds it, the system's reason when the lock file cannot
    // be created or locked. Creates <root>/.locks when missing.
    static Result<InstallationLock> Acquire(const std::filesystem::path& installationRoot, std::string_view program);

    InstallationLock(InstallationLock&& other) noexcept;
    InstallationLock& operator=(InstallationLock&& other) noexcept;
    ~InstallationLock();  // releases the lock
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    InstallationLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace qv::platform
