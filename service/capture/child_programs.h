// The server programs the service starts and stops: QVManager and QVHttp as
// child processes, and the outside CTI helper QVCti that QVHttp starts.
//
// ChildPrograms starts a program without arguments, keeps its process id and
// reaps it when it ends, at any time: a watcher thread ("ChildWatch") waits on
// a pidfd of every running child and takes its exit status at once, so an early
// exit leaves no zombie, and logs it. Stop sends SIGTERM, waits for the exit
// and, when the program has not ended within its grace time, kills it with
// SIGKILL (a hung child must not hold the shutdown for ever). Signals go
// through the pidfd, so a recycled pid is never hit.
//
// A program started with a restarting Supervision is started again when its
// child ends without being asked to (a crash, a kill by someone else): after
// firstDelay, the delay doubling up to longestDelay while it keeps dying
// sooner than longestDelay after its start, back to firstDelay once it has
// run that long. The end and the restart are logged. Stop or StopProgram
// asks the program to end: no restart follows.
//
// StopProcessesOfProgram stops processes that are not our children (QVCti),
// found by the exact path of their executable.
//
// Limits: only the watcher reaps; nothing else in the process may waitpid()
// for these children. Without pidfd support (kernels before 5.3) the watcher
// falls back to polling waitpid() every 100 ms.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "platform/process/process_handle.h"
#include "service/capture/service_locks.h"

namespace qvservice {

using LogFn = std::function<void(const std::string&)>;

// "код N" for an exit, "сигнал N" for a signal; the text of an exit status.
std::string DescribeExit(const qv::platform::ExitStatus& status);

// Whether and how a program is started again after it ended on its own.
struct Supervision {
    bool restart = false;
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds longestDelay{60000};
    // Runs on the watcher thread just before each restart.
    std::function<void()> beforeRestart;
    // Runs on the watcher thread with the pid of each restarted child.
    std::function<void(pid_t)> restarted;
};

class ChildPrograms {
public:
    explicit ChildPrograms(LogFn log);
    ~ChildPrograms();  // ends the watcher; children still running keep running
    ChildPrograms(const ChildPrograms&) = delete;
    ChildPrograms& operator=(const ChildPrograms&) = delete;

    // Starts `program` without arguments under the log name `name` (one
    // program per name). Returns its pid, or 0 when it could not be started
    // (logged; a restarting program is then tried again as after an end).
    pid_t Start(const std::string& name, const std::filesystem::path& program, Supervision supervision = {});

    // Stops the child `pid` (0 or an ended child: nothing to do): SIGTERM,
    // wait up to `grace`, then SIGKILL and wait until it is reaped. Its
    // program is not restarted.
    void Stop(pid_t pid, std::chrono::milliseconds grace);

    // Stops the program `name` whichever child runs it now, and ends its
    // restarts (one waiting for its delay included).
    void StopProgram(const std::string& name, std::chrono::milliseconds grace);

    // True while the child has not ended.
    bool Running(pid_t pid);

private:
    using Clock = std::chrono::steady_clock;
    struct Child {
        std::string name;
        qv::platform::ProcessHandle handle;
        bool reaped = false;  // waitpid has taken its status
        bool ended = false;   // reaped and its exit logged
    };
    struct Program {
        std::filesystem::path path;
        Supervision supervision;
        pid_t current = 0;
        Clock::time_point startedAt;
        std::chrono::milliseconds delay{0};  // the last restart delay
        std::optional<Clock::time_point> restartAt;
        bool stopped = false;  // asked to end: never restarted
    };

    void Watch(std::stop_token stop);
    // Reaps every ended child into `reaped`; returns the log lines to write
    // (outside the lock). A restarting program gets its restart time.
    std::vector<std::string> ReapLocked(std::vector<pid_t>& reaped);
    // Schedules the next start of `program` after an end or a failed start;
    // the log line saying when.
    std::string ScheduleRestartLocked(const std::string& name, Program& program);
    // Starts the programs whose restart is due.
    void RestartDue();
    // Spawns `name` and registers its child; the log lines.
    pid_t Spawn(const std::string& name, std::vector<std::string>& lines);
    void Wake();

    LogFn log_;
    qv::platform::WakeEvent wake_;  // a new child or the end of the watcher
    // Held from the decision to start a program to its registration, so a
    // stop never misses a child started meanwhile. Taken before mutex_.
    RankedMutex startMutex_{"ChildStart", ServiceLock::ChildStart};
    RankedMutex mutex_{"ChildList", ServiceLock::ChildList};
    std::condition_variable_any ended_;
    std::map<pid_t, Child> children_;
    std::map<std::string, Program> programs_;
    std::jthread watcher_;
};

// Stops every running process whose executable is exactly `exePath`:
// SIGTERM, up to `grace` for it to end, then SIGKILL. Each stop is logged
// under `name`. Returns how many processes were found.
int StopProcessesOfProgram(const std::string& name, const std::filesystem::path& exePath,
                           std::chrono::milliseconds grace, const LogFn& log);

}  // namespace qvservice
