#include "platform/process/process_handle.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace qv::platform {

ProcessHandle ProcessHandle::Open(pid_t pid) {
#ifdef SYS_pidfd_open
    return ProcessHandle(pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    return ProcessHandle(pid, -1);
#endif
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), fd_(std::exchange(other.fd_, -1)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        Release();
        pid_ = std::exchange(other.pid_, 0);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ProcessHandle::~ProcessHandle() { Release(); }

void ProcessHandle::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ProcessHandle::Signal(int signal) const {
#ifdef SYS_pidfd_send_signal
    if (fd_ >= 0) return ::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) == 0;
#endif
    return pid_ > 0 && ::kill(pid_, signal) == 0;
}

bool ProcessHandle::WaitForEnd(std::chrono::milliseconds timeout) const {
    if (fd_ >= 0) {
        pollfd fd{fd_, POLLIN, 0};
        for (;;) {
            int rc = ::poll(&fd, 1, static_cast<int>(timeout.count()));
            if (rc > 0) return true;
            if (rc == 0) return false;
            if (errno != EINTR) break;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ProcessAlive(pid_)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ReapResult TryReapChild(pid_t pid) {
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0) return {};
        if (r < 0 && errno == EINTR) continue;
        if (r != pid) return {ReapResult::State::Gone, {}};
        ExitStatus exit;
        exit.exited = WIFEXITED(status);
        exit.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : status;
        return {ReapResult::State::Ended, exit};
    }
}

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::Set() {
    if (fd_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

void WakeEvent::Clear() {
    if (fd_ < 0) return;
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
}

}  // namespace qv::platform
