#include "service/capture/child_programs.h"

#include <csignal>
#include <thread>
#include <vector>

#include "platform/poll/wait_readable.h"
#include "platform/process/process.h"
#include "platform/process/thread_name.h"

namespace qvservice {

namespace platform = qv::platform;

namespace {

std::string PidText(pid_t pid) { return "pid " + std::to_string(pid); }

}  // namespace

std::string DescribeExit(const platform::ExitStatus& status) {
    return (status.exited ? "код " : "сигнал ") + std::to_string(status.code);
}

ChildPrograms::ChildPrograms(LogFn log) : log_(std::move(log)) {
    watcher_ = std::jthread([this](std::stop_token stop) { Watch(stop); });
    platform::NameThread(watcher_, "ChildWatch");
}

ChildPrograms::~ChildPrograms() {
    watcher_.request_stop();
    Wake();
    if (watcher_.joinable()) watcher_.join();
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
        children_[*pid] = Child{name, platform::ProcessHandle::Open(*pid)};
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
        if (!it->second.reaped) signalled = it->second.handle.Signal(SIGTERM);
    }
    if (signalled) log_("Останов " + name + " (" + PidText(pid) + ")");

    bool killed = false;
    {
        std::unique_lock lock(mutex_);
        Child& child = children_[pid];
        if (!ended_.wait_for(lock, grace, [&] { return child.ended; }) && !child.reaped)
            killed = child.handle.Signal(SIGKILL);
    }
    if (killed)
        log_(name + " не завершился за " + std::to_string(grace.count()) + " мс после SIGTERM, отправлен SIGKILL (" +
             PidText(pid) + ")");
    std::unique_lock lock(mutex_);
    Child& child = children_[pid];
    ended_.wait(lock, [&] { return child.ended; });
}

void ChildPrograms::Wake() { wake_.Set(); }

std::vector<std::string> ChildPrograms::ReapLocked(std::vector<pid_t>& reaped) {
    std::vector<std::string> lines;
    for (auto& [pid, child] : children_) {
        if (child.reaped) continue;
        const platform::ReapResult r = platform::TryReapChild(pid);
        if (r.state == platform::ReapResult::State::Running) continue;
        // Ended, or gone some other way (reaped elsewhere): it has ended.
        child.reaped = true;
        reaped.push_back(pid);
        child.handle.Release();
        lines.push_back(child.name + " завершился (" + PidText(pid) + ", " +
                        (r.state == platform::ReapResult::State::Ended ? DescribeExit(r.status)
                                                                        : std::string("состояние неизвестно")) +
                        ")");
    }
    return lines;
}

void ChildPrograms::Watch(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::vector<int> fds;
        bool polling = false;  // a child without pidfd: wake up every 100 ms
        fds.push_back(wake_.pollFd());
        {
            std::lock_guard lock(mutex_);
            for (const auto& [pid, child] : children_) {
                if (child.reaped) continue;
                if (child.handle.pollFd() >= 0)
                    fds.push_back(child.handle.pollFd());
                else
                    polling = true;
            }
        }
        platform::WaitReadable(fds, polling || wake_.pollFd() < 0 ? 100 : -1);
        wake_.Clear();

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
    const auto pids = platform::FindProcessesByExe(exePath.string());
    for (pid_t pid : pids) {
        const platform::ProcessHandle process = platform::ProcessHandle::Open(pid);
        if (!process.Signal(SIGTERM)) continue;  // ended on its own meanwhile
        log("Останов " + name + " (" + PidText(pid) + ")");
        if (!process.WaitForEnd(grace)) {
            log(name + " не завершился за " + std::to_string(grace.count()) + " мс после SIGTERM, отправлен SIGKILL (" +
                PidText(pid) + ")");
            process.Signal(SIGKILL);
            process.WaitForEnd(grace);
        }
        log(name + " остановлен (" + PidText(pid) + ")");
    }
    return static_cast<int>(pids.size());
}

}  // namespace qvservice
