// Named mutexes: a lock found by its name, shared by every NamedMutex of that
// name in this process and, for the cross-process names, by every process of
// the installation.
//
// How: an in-process name maps to one process-wide timed mutex (looked up in a
// registry by name). A cross-process name is an exclusive flock on the lock
// file <lock folder>/<name>; within the process the same name is also
// serialised by a process-wide timed mutex, so threads of one process exclude
// each other too (flock alone would not, on a shared descriptor). Timed
// flock waits poll every 10 ms. A lock held by a process that dies is released
// by the kernel when its descriptor closes.
//
// Limits: not recursive (a thread that locks a mutex it holds waits for
// itself); Unlock must come from the thread that locked. The lock folder is
// created on first use; a lock file that cannot be opened makes Lock return
// false with LastError() saying why.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace qv::platform {

enum class MutexKind { InProcess, CrossProcess };

// `mutexconv`, `muaddtofile` and `mutexqvconsole` are shared between
// processes; every other name is used within one process only.
MutexKind KindOfMutex(std::string_view name);

// <root>/.locks, where root is the installation root.
std::filesystem::path InstallLockFolder(const std::filesystem::path& root);
// The lock folder of the running program's installation: the parent of the
// program's own folder, + "/.locks".
std::filesystem::path InstallLockFolder();

class NamedMutex {
public:
    using Timeout = std::optional<std::chrono::milliseconds>;  // nullopt: no limit

    // Kind from KindOfMutex; a cross-process lock lives in InstallLockFolder().
    explicit NamedMutex(std::string name);
    // Cross-process lock file in `lockFolder` (the console passes its own
    // folder); an in-process name ignores the folder.
    NamedMutex(std::string name, std::filesystem::path lockFolder);
    // Explicit kind, e.g. for tests or a name not in the table.
    NamedMutex(std::string name, MutexKind kind, std::filesystem::path lockFolder);
    ~NamedMutex();  // releases the lock if this object holds it

    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // True once the lock is held; false on time-out or error (see LastError).
    bool Lock(Timeout timeout = std::nullopt);
    bool TryLock() { return Lock(std::chrono::milliseconds(0)); }
    void Unlock();

    // Gives the lock its place in its program's lock order (RankedMutex):
    // from now on Lock checks the order before it waits.
    void SetRank(int rank) { rank_ = rank; }
    template <class Rank>
        requires std::is_enum_v<Rank>
    void SetRank(Rank rank) {
        SetRank(static_cast<int>(rank));
    }

    bool held() const { return held_; }
    const std::string& name() const { return name_; }
    MutexKind kind() const { return kind_; }
    const std::string& LastError() const { return lastError_; }

    struct Shared;  // the process-wide state of one name (named_mutex.cpp)

private:
    bool Acquire(Timeout timeout);

    std::string name_;
    MutexKind kind_;
    std::shared_ptr<Shared> shared_;
    bool held_ = false;
    std::optional<int> rank_;
    std::string lastError_;
};

// Holds a NamedMutex for a scope. Check owns() when a time-out was given.
class NamedMutexGuard {
public:
    explicit NamedMutexGuard(NamedMutex& mutex, NamedMutex::Timeout timeout = std::nullopt)
        : mutex_(mutex), owns_(mutex.Lock(timeout)) {}
    ~NamedMutexGuard() {
        if (owns_) mutex_.Unlock();
    }
    NamedMutexGuard(const NamedMutexGuard&) = delete;
    NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

    bool owns() const { return owns_; }
    explicit operator bool() const { return owns_; }

private:
    NamedMutex& mutex_;
    bool owns_;
};

}  // namespace qv::platform
