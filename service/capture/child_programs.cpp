#include "service/capture/child_programs.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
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

pid_t ChildPrograms::Start(const std::string& name, const std::filesystem::path& program, Supervision supervision) {
    std::vector<std::string> lines;
    pid_t pid = 0;
    {
        std::lock_guard start(startMutex_);
        {
            std::lock_guard lock(mutex_);
            Program& entry = programs_[name];
            entry = Program{};
            entry.path = program;
            entry.supervision = std::move(supervision);
        }
        pid = Spawn(name, lines);
    }
    for (const auto& line : lines) log_(line);
    Wake();
    return pid;
}

pid_t ChildPrograms::Spawn(const std::string& name, std::vector<std::string>& lines) {
    std::filesystem::path path;
    {
        std::lock_guard lock(mutex_);
        path = programs_[name].path;
    }
    std::string error;
    auto pid = qv::platform::SpawnProcess(path.string(), {}, &error);
    std::lock_guard lock(mutex_);
    Program& program = programs_[name];
    if (!pid) {
        lines.push_back(name + " не запущен: " + error);
        program.current = 0;
        if (program.supervision.restart && !program.stopped) lines.push_back(ScheduleRestartLocked(name, program));
        return 0;
    }
    // Logged before the watcher learns of the child, so its start line always
    // comes before its exit line; until then an early exit stays a zombie.
    lines.push_back(name + " запущен (" + path.string() + ", " + PidText(*pid) + ")");
    children_[*pid] = Child{name, platform::ProcessHandle::Open(*pid)};
    program.current = *pid;
    program.startedAt = Clock::now();
    return *pid;
}

std::string ChildPrograms::ScheduleRestartLocked(const std::string& name, Program& program) {
    const Supervision& s = program.supervision;
    const bool ranLong = program.current != 0 && Clock::now() - program.startedAt >= s.longestDelay;
    if (program.delay.count() == 0 || ranLong)
        program.delay = s.firstDelay;
    else
        program.delay = std::min(program.delay * 2, s.longestDelay);
    program.restartAt = Clock::now() + program.delay;
    const auto ms = program.delay.count();
    const std::string after = ms % 1000 == 0 ? std::to_string(ms / 1000) + " с" : std::to_string(ms) + " мс";
    return name + " завершился без запроса на останов: перезапуск через " + after;
}

bool ChildPrograms::Running(pid_t pid) {
    std::lock_guard lock(mutex_);
    auto it = children_.find(pid);
    return it != children_.end() && !it->second.ended;
}

void ChildPrograms::StopProgram(const std::string& name, std::chrono::milliseconds grace) {
    pid_t pid = 0;
    {
        std::lock_guard start(startMutex_);
        std::lock_guard lock(mutex_);
        auto it = programs_.find(name);
        if (it == programs_.end()) return;
        it->second.stopped = true;
        it->second.restartAt.reset();
        pid = it->second.current;
    }
    Stop(pid, grace);
}

void ChildPrograms::Stop(pid_t pid, std::chrono::milliseconds grace) {
    std::string name;
    bool signalled = false;
    {
        std::lock_guard lock(mutex_);
        auto it = children_.find(pid);
        if (it == children_.end()) return;
        name = it->second.name;
        // Asked to end: the program is not started again.
        if (auto program = programs_.find(name); program != programs_.end() && program->second.current == pid) {
            program->second.stopped = true;
            program->second.restartAt.reset();
        }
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
        auto program = programs_.find(child.name);
        if (program == programs_.end() || program->second.current != pid) continue;
        if (program->second.supervision.restart && !program->second.stopped)
            lines.push_back(ScheduleRestartLocked(child.name, program->second));
        program->second.current = 0;
    }
    return lines;
}

void ChildPrograms::RestartDue() {
    for (;;) {
        std::vector<std::string> lines;
        std::function<void(pid_t)> restarted;
        pid_t pid = 0;
        {
            std::lock_guard start(startMutex_);
            std::string name;
            std::function<void()> before;
            {
                std::lock_guard lock(mutex_);
                for (auto& [n, program] : programs_)
                    if (!program.stopped && program.restartAt && *program.restartAt <= Clock::now()) {
                        name = n;
                        program.restartAt.reset();
                        before = program.supervision.beforeRestart;
                        restarted = program.supervision.restarted;
                        break;
                    }
            }
            if (name.empty()) return;
            if (before) before();
            pid = Spawn(name, lines);
        }
        for (const auto& line : lines) log_(line);
        if (pid != 0 && restarted) restarted(pid);
    }
}

void ChildPrograms::Watch(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::vector<int> fds;
        bool polling = false;  // a child without pidfd: wake up every 100 ms
        std::optional<Clock::time_point> nextRestart;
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
            for (const auto& [name, program] : programs_)
                if (!program.stopped && program.restartAt && (!nextRestart || *program.restartAt < *nextRestart))
                    nextRestart = program.restartAt;
        }
        int timeout = polling || wake_.pollFd() < 0 ? 100 : -1;
        if (nextRestart) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*nextRestart - Clock::now()).count();
            const int untilRestart = static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60000));
            timeout = timeout < 0 ? untilRestart : std::min(timeout, untilRestart);
        }
        platform::WaitReadable(fds, timeout);
        wake_.Clear();
        if (stop.stop_requested()) break;

        std::vector<std::string> lines;
        std::vector<pid_t> reaped;
        {
            std::lock_guard lock(mutex_);
            lines = ReapLocked(reaped);
        }
        if (!reaped.empty()) {
            // The exit is logged before a waiting Stop learns of it, so the
            // log keeps the order of events.
            for (const auto& line : lines) log_(line);
            {
                std::lock_guard lock(mutex_);
                for (pid_t pid : reaped) children_[pid].ended = true;
            }
            ended_.notify_all();
        }
        RestartDue();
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
