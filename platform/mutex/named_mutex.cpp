#include "platform/mutex/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/mutex/ranked_mutex.h"
#include "platform/process/process.h"

namespace qv::platform {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

// One per name (in-process) or per lock file (cross-process) in this process.
// `threads` orders the threads of this process; the thread holding it is the
// only one that touches `fd`.
struct NamedMutex::Shared {
    std::timed_mutex threads;
    fs::path lockFile;  // empty for an in-process mutex
    int fd = -1;

    ~Shared() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

constexpr Ms kPollInterval{10};

// Entries live while some NamedMutex uses them; expired ones are dropped on lookup.
std::shared_ptr<NamedMutex::Shared> LookUp(const std::string& key, const fs::path& lockFile) {
    static RankedMutex registryLock{"NamedMutexRegistry", kPlatformLeafRank};
    static std::map<std::string, std::weak_ptr<NamedMutex::Shared>> registry;
    std::lock_guard lock(registryLock);
    for (auto it = registry.begin(); it != registry.end();) {
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    }
    auto& slot = registry[key];
    if (auto existing = slot.lock()) return existing;
    auto created = std::make_shared<NamedMutex::Shared>();
    created->lockFile = lockFile;
    slot = created;
    return created;
}

bool LockThreads(std::timed_mutex& m, std::optional<SteadyTime> deadline) {
    if (!deadline) {
        m.lock();
        return true;
    }
    return m.try_lock_until(*deadline);
}

}  // namespace

MutexKind KindOfMutex(std::string_view name) {
    return (name == "mutexconv" || name == "muaddtofile" || name == "mutexqvconsole") ? MutexKind::CrossProcess
                                                                                       : MutexKind::InProcess;
}

fs::path InstallLockFolder(const fs::path& root) { return root / ".locks"; }

fs::path InstallLockFolder() {
    return InstallLockFolder(fs::path(SelfExePath()).parent_path().parent_path());
}

NamedMutex::NamedMutex(std::string name) : NamedMutex(name, KindOfMutex(name), fs::path{}) {}

NamedMutex::NamedMutex(std::string name, fs::path lockFolder)
    : NamedMutex(name, KindOfMutex(name), std::move(lockFolder)) {}

NamedMutex::NamedMutex(std::string name, MutexKind kind, fs::path lockFolder) : name_(std::move(name)), kind_(kind) {
    if (kind_ == MutexKind::InProcess) {
        shared_ = LookUp("in-process:" + name_, {});
        return;
    }
    if (lockFolder.empty()) lockFolder = InstallLockFolder();
    // The same file must map to one entry however the folder was spelt.
    std::error_code ec;
    fs::path absolute = fs::absolute(lockFolder, ec);
    fs::path file = (ec ? lockFolder : absolute.lexically_normal()) / name_;
    shared_ = LookUp("flock:" + file.string(), file);
}

NamedMutex::~NamedMutex() { Unlock(); }

bool NamedMutex::Lock(Timeout timeout) {
    if (rank_ && !held_) LockOrder::Check(name_.c_str(), *rank_);
    if (!Acquire(timeout)) return false;
    if (rank_) LockOrder::Taken(this, name_.c_str(), *rank_);
    return true;
}

bool NamedMutex::Acquire(Timeout timeout) {
    if (held_) {
        lastError_ = "named mutex " + name_ + " is already held by this object";
        return false;
    }
    std::optional<SteadyTime> deadline;
    if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;

    if (!LockThreads(shared_->threads, deadline)) return false;
    if (kind_ == MutexKind::InProcess) {
        held_ = true;
        return true;
    }

    Shared& s = *shared_;
    if (s.fd < 0) {
        std::error_code ec;
        fs::create_directories(s.lockFile.parent_path(), ec);
        // Read-only is enough for flock and lets programs of other users share
        // a lock file someone else created.
        s.fd = ::open(s.lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (s.fd < 0) {
            lastError_ = "cannot open lock file " + s.lockFile.string() + ": " + std::strerror(errno);
            s.threads.unlock();
            return false;
        }
    }
    for (;;) {
        int flags = deadline ? (LOCK_EX | LOCK_NB) : LOCK_EX;
        if (::flock(s.fd, flags) == 0) {
            held_ = true;
            return true;
        }
        int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) {
            lastError_ = "cannot lock " + s.lockFile.string() + ": " + std::strerror(err);
            s.threads.unlock();
            return false;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= *deadline) {
            s.threads.unlock();
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPollInterval, *deadline - now));
    }
}

void NamedMutex::Unlock() {
    if (!held_) return;
    held_ = false;
    if (rank_) LockOrder::Released(this);
    if (kind_ == MutexKind::CrossProcess) ::flock(shared_->fd, LOCK_UN);
    shared_->threads.unlock();
}

}  // namespace qv::platform
