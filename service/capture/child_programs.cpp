#include "service/capture/child_programs.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/process/process.h"

namespace qvservice {

namespace {

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Sends `signal` through the pidfd when there is one (never hits a recycled
// pid), else by pid.
bool SendSignal(pid_t pid, int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0) return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
#endif
    return ::kill(pid, signal) == 0;
}

// Waits until a process that is not our child has ended, up to `timeout`.
bool WaitForEnd(pid_t pid, int pidfd, std::chrono::milliseconds timeout) {
    if (pidfd >= 0) {
        pollfd fd{pidfd, POLLIN, 0};
        for (;;) {
            int rc = ::poll(&fd, 1, static_cast<int>(timeout.count()));
            if (rc > 0) return true;
            if (rc == 0) return false;
            if (errno != EINTR) break;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (qv::platform::ProcessAlive(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string PidText(pid_t pid) { return "pid " + std::to_string(pid); }

}  // namespace

std::string DescribeExit(int waitStatus) {
    if (WIFEXITED(waitStatus)) return "код " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) return "сигнал " + std::to_string(WTERMSIG(waitStatus));
    return "состояние " + std::to_string(waitStatus);
}

ChildPrograms::ChildPrograms(LogFn log) : log_(std::move(log)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watcher_ = std::jthread([this](std::stop_token stop) { Watch(stop); });
    ::pthread_setname_np(watcher_.native_handle(), "ChildWatch");
}

ChildPrograms::~ChildPrograms() {
    watcher_.request_stop();
    Wake();
    if (watcher_.joinable()) watcher_.join();
    for (auto& [pid, child] : children_)
        if (child.pidfd >= 0) ::close(child.pidfd);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

pid_t ChildPrograms::Start(const std::string& name, const std::filesystem::path& program) {
    std::string error;
    auto pid = qv::platform::SpawnProcess(program.string(), {}, &error);
    if (!pid) {
        log_(name + " не запущен: " + error);
        return 0;
    }
    // Logged before the watcher learns of the child, so its start line always
    // comes before its exit line; until then an early exit stays a zombie.
    log_(name + " запущен (" + program.string() + ", " + PidText(*pid) + ")");
    {
        std::lock_guard lock(mutex_);
        children_[*pid] = Child{name, OpenPidfd(*pid), false};
    }
    Wake();
    return *pid;
}

bool ChildPrograms::Running(pid_t pid) {
    std::lock_guard lock(mutex_);
    auto it = children_.find(pid);
    return it != children_.end() && !it->second.ended;
}

void ChildPrograms::Stop(pid_t pid, std::chrono::milliseconds grace) {
    std::string name;
    bool signalled = false;
    {
        std::lock_guard lock(mutex_);
        auto it = children_.find(pid);
        if (it == children_.end()) return;
        name = it->second.name;
        if (!it->second.reaped) signalled = SendSignal(pid, it->second.pidfd, SIGTERM);
    }
    if (signalled) log_("Останов " + name + " (" + PidText(pid) + ")");

    bool killed = false;
    {
        std::unique_lock lock(mutex_);
        Child& child = children_[pid];
        if (!ended_.wait_for(lock, grace, [&] { return child.ended; }) && !child.reaped)
            killed = SendSignal(pid, child.pidfd, SIGKILL);
    }
    if (killed)
        log_(name + " не завершился за " + std::to_string(grace.count()) + " мс после SIGTERM, отправлен SIGKILL (" +
             PidText(pid) + ")");
    std::unique_lock lock(mutex_);
    Child& child = children_[pid];
    ended_.wait(lock, [&] { return child.ended; });
}

void ChildPrograms::Wake() {
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

std::vector<std::string> ChildPrograms::ReapLocked(std::vector<pid_t>& reaped) {
    std::vector<std::string> lines;
    for (auto& [pid, child] : children_) {
        if (child.reaped) continue;
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0) continue;
        if (r < 0 && errno == EINTR) continue;
        // r == pid, or the child is gone some other way (ECHILD): it has ended.
        child.reaped = true;
        reaped.push_back(pid);
        if (child.pidfd >= 0) {
            ::close(child.pidfd);
            child.pidfd = -1;
        }
        lines.push_back(child.name + " завершился (" + PidText(pid) + ", " +
                        (r == pid ? DescribeExit(status) : std::string("состояние неизвестно")) + ")");
    }
    return lines;
}

void ChildPrograms::Watch(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::vector<pollfd> fds;
        bool polling = false;  // a child without pidfd: wake up every 100 ms
        fds.push_back({wakeFd_, POLLIN, 0});
        {
            std::lock_guard lock(mutex_);
            for (const auto& [pid, child] : children_) {
                if (child.reaped) continue;
                if (child.pidfd >= 0)
                    fds.push_back({child.pidfd, POLLIN, 0});
                else
                    polling = true;
            }
        }
        ::poll(fds.data(), fds.size(), polling || wakeFd_ < 0 ? 100 : -1);
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);

        std::vector<std::string> lines;
        std::vector<pid_t> reaped;
        {
            std::lock_guard lock(mutex_);
            lines = ReapLocked(reaped);
        }
        if (reaped.empty()) continue;
        // The exit is logged before a waiting Stop learns of it, so the log
        // keeps the order of events.
        for (const auto& line : lines) log_(line);
        {
            std::lock_guard lock(mutex_);
            for (pid_t pid : reaped) children_[pid].ended = true;
        }
        ended_.notify_all();
    }
}

int StopProcessesOfProgram(const std::string& name, const std::filesystem::path& exePath,
                           std::chrono::milliseconds grace, const LogFn& log) {
    const auto pids = qv::platform::FindProcessesByExe(exePath.string());
    for (pid_t pid : pids) {
        int pidfd = OpenPidfd(pid);
        if (!SendSignal(pid, pidfd, SIGTERM)) {
            if (pidfd >= 0) ::close(pidfd);
            continue;  // ended on its own meanwhile
        }
        log("Останов " + name + " (" + PidText(pid) + ")");
        if (!WaitForEnd(pid, pidfd, grace)) {
            log(name + " не завершился за " + std::to_string(grace.count()) + " мс после SIGTERM, отправлен SIGKILL (" +
                PidText(pid) + ")");
            SendSignal(pid, pidfd, SIGKILL);
            WaitForEnd(pid, pidfd, grace);
        }
        log(name + " остановлен (" + PidText(pid) + ")");
        if (pidfd >= 0) ::close(pidfd);
    }
    return static_cast<int>(pids.size());
}

}  // namespace qvservice
