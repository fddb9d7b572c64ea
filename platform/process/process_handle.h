// Handles on running processes that never hit a recycled pid (a pidfd where
// the kernel has them, the pid otherwise): signalling, waiting for the end
// of a process that is not ours, the non-blocking reaping of an own child,
// and a wake event to interrupt a wait on them.
//
// Limits: without pidfds (kernels before 5.3) a handle signals by pid and
// waits by polling the process table every 10 ms.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/process/process.h"

namespace qv::platform {

class ProcessHandle {
public:
    static ProcessHandle Open(pid_t pid);

    ProcessHandle() = default;
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    pid_t pid() const { return pid_; }
    // Readable once the process has ended; -1 without a pidfd.
    int pollFd() const { return fd_; }
    // False when the process is gone.
    bool Signal(int signal) const;
    // Waits up to `timeout` for the process (not necessarily a child) to end.
    bool WaitForEnd(std::chrono::milliseconds timeout) const;
    // Drops the pidfd (the process has been reaped).
    void Release();

private:
    ProcessHandle(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    pid_t pid_ = 0;
    int fd_ = -1;
};

// The reaping of an own child without waiting: still running, ended (with
// its exit status), or unknown to the system (reaped elsewhere).
struct ReapResult {
    enum class State { Running, Ended, Gone } state = State::Running;
    ExitStatus status;
};
ReapResult TryReapChild(pid_t pid);

// An event another thread sets to end a WaitReadable early.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int pollFd() const { return fd_; }  // -1 when none could be made
    void Set();
    void Clear();

private:
    int fd_ = -1;
};

}  // namespace qv::platform
