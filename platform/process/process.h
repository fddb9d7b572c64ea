// Child processes and the process table: start a program without arguments or
// with a given argument list, terminate it, wait for it, and find running
// processes by the absolute path of their executable (read from /proc).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::platform {

struct SpawnOptions {
    std::vector<std::string> args;                  // argv[1..]
    std::map<std::string, std::string> extraEnv;    // added to the inherited environment
    std::string workingDir;                         // empty: inherit
    std::string stdoutPath;                         // empty: inherit
    std::string stderrPath;                         // empty: inherit
    std::string stdinPath;                          // empty: inherit
};

// Starts `program`; returns its pid, or nullopt when it could not be started
// (missing file, not executable). errno-style detail goes to `error` if given.
std::optional<pid_t> SpawnProcess(const std::string& program, const SpawnOptions& options = {},
                                  std::string* error = nullptr);

// Exit information of a reaped child.
struct ExitStatus {
    bool exited = false;    // ended by exit(); otherwise by a signal
    int code = 0;           // exit code or signal number
};

// Runs `body` in a forked copy of this process, which then exits with
// `body`'s result at once (no destructors, no atexit handlers): for work
// whose side effects must not reach this process. The child's pid, to be
// waited for with WaitProcess; nullopt when no process could be made.
std::optional<pid_t> RunInForkedChild(const std::function<int()>& body);

// Sends SIGTERM (or `signal`) to `pid`; false when no such process.
bool TerminateProcess(pid_t pid, int signal = 15);

// Waits for a child of ours. timeout nullopt waits without limit; on time-out
// returns nullopt and the child keeps running.
std::optional<ExitStatus> WaitProcess(pid_t pid, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// True while a process with this pid exists (a zombie counts as gone).
bool ProcessAlive(pid_t pid);

// The pids of every process whose executable is exactly `exePath`
// (the resolved target of /proc/<pid>/exe).
std::vector<pid_t> FindProcessesByExe(const std::string& exePath);

// The command line of a running process, argv[0] first; empty when unknown.
std::vector<std::string> ProcessCommandLine(pid_t pid);

// The absolute path of the running program (from /proc/self/exe).
std::string SelfExePath();

// This process's id.
pid_t CurrentProcessId();

// CPU time (user and system) this process has used so far, in seconds.
double ProcessCpuSeconds();

// The kernel's clock ticks per second, the unit of the CPU times in
// /proc/<pid>/stat.
long ClockTicksPerSecond();

}  // namespace qv::platform
