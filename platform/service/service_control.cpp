#include "platform/service/service_control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/process/process.h"
#include "platform/process/spawn_signals.h"

extern char** environ;

namespace qv::platform {

namespace {

struct ProgramRun {
    std::string output;
    ExitStatus status;
};

// Runs `program` with `args`, its standard output into a pipe, standard
// error to /dev/null; waits at most `timeout` for its output to end and for
// it to exit, and kills it when it takes longer.
Result<ProgramRun> RunForOutput(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return FailOs(errno, std::string("pipe: ") + std::strerror(errno));

    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    InitDefaultSignalsAttr(attr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return FailOs(spawned, program + ": " + std::strerror(spawned));
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ProgramRun run;
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[512];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
        } else if (run.output.size() < 4096) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(pipeFds[0]);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<ExitStatus> status =
        ended ? WaitProcess(pid, std::max(left, std::chrono::milliseconds(0))) : std::nullopt;
    if (!status) {
        TerminateProcess(pid, SIGKILL);
        WaitProcess(pid);
        return Fail(program + " did not answer within " + std::to_string(timeout.count()) + " ms");
    }
    run.status = *status;
    return run;
}

}  // namespace

SystemctlServiceControl::SystemctlServiceControl(std::string program, std::string unit,
                                                 std::chrono::milliseconds timeout)
    : program_(std::move(program)), unit_(std::move(unit)), timeout_(timeout) {}

Result<bool> SystemctlServiceControl::IsAutostart() {
    auto run = RunForOutput(program_, {"is-enabled", unit_}, timeout_);
    if (!run) return tl::unexpected(run.error());
    if (!run->status.exited) return Fail(program_ + " ended by signal " + std::to_string(run->status.code));
    std::string first = run->output.substr(0, run->output.find('\n'));
    while (!first.empty() && (first.back() == '\r' || first.back() == ' ')) first.pop_back();
    // systemctl answers "disabled" with a non-zero exit code; only the
    // word decides, and a program that printed nothing could not be asked.
    if (first.empty()) return Fail(program_ + " is-enabled gave no answer (exit " + std::to_string(run->status.code) + ")");
    return first == "enabled";
}

Status SystemctlServiceControl::SetAutostart(bool automatic) {
    const std::string verb = automatic ? "enable" : "disable";
    auto run = RunForOutput(program_, {verb, unit_}, timeout_);
    if (!run) return tl::unexpected(run.error());
    if (!run->status.exited) return Fail(program_ + " ended by signal " + std::to_string(run->status.code));
    if (run->status.code != 0)
        return Fail(program_ + " " + verb + " " + unit_ + " ended with " + std::to_string(run->status.code));
    return {};
}

}  // namespace qv::platform
