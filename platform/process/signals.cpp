#include "platform/process/signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace qv::platform {

namespace {

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

Status BlockTerminationSignals() {
    sigset_t set = TerminationSet();
    if (int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
        return FailOs(rc, std::string("cannot block termination signals: ") + std::strerror(rc));
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        return FailOs(errno, std::string("cannot ignore SIGPIPE: ") + std::strerror(errno));
    }
    // The end of the terminal session a program was started from is no
    // reason to stop recording.
    if (::sigaction(SIGHUP, &ignore, nullptr) != 0) {
        return FailOs(errno, std::string("cannot ignore SIGHUP: ") + std::strerror(errno));
    }
    return {};
}

std::optional<int> WaitForTerminationSignal(std::optional<std::chrono::milliseconds> timeout) {
    sigset_t set = TerminationSet();
    if (!timeout) {
        for (;;) {
            int sig = 0;
            if (::sigwait(&set, &sig) == 0) return sig;
        }
    }
    auto ms = timeout->count() < 0 ? 0 : timeout->count();
    timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    for (;;) {
        int sig = ::sigtimedwait(&set, nullptr, &limit);
        if (sig > 0) return sig;
        // An unrelated signal handler interrupting the wait restarts it with
        // the full time; good enough for a shutdown wait.
        if (errno != EINTR) return std::nullopt;
    }
}

Result<TerminationSignal> TerminationSignal::Open() {
    sigset_t set = TerminationSet();
    int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) return FailOs(errno, std::string("cannot open signalfd: ") + std::strerror(errno));
    return TerminationSignal(fd);
}

TerminationSignal::~TerminationSignal() {
    if (fd_ >= 0) ::close(fd_);
}

TerminationSignal::TerminationSignal(TerminationSignal&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TerminationSignal& TerminationSignal::operator=(TerminationSignal&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::optional<int> TerminationSignal::Take() {
    if (fd_ < 0) return std::nullopt;
    signalfd_siginfo info{};
    for (;;) {
        ssize_t n = ::read(fd_, &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
        if (n < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

}  // namespace qv::platform
