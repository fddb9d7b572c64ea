#include "platform/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/fs/file_modes.h"
#include "platform/process/spawn_signals.h"

extern char** environ;

namespace qv::platform {

namespace {

std::string ReadLink(const std::string& path) {
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

std::vector<std::string> BuildEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        std::string key = eq == std::string::npos ? entry : entry.substr(0, eq);
        if (!extra.count(key)) env.push_back(entry);
    }
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

}  // namespace

std::optional<pid_t> SpawnProcess(const std::string& program, const SpawnOptions& options, std::string* error) {
    if (::access(program.c_str(), X_OK) != 0) {
        if (error) *error = program + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::string> argStore;
    argStore.push_back(program);
    argStore.insert(argStore.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore = BuildEnvironment(options.extraEnv);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.stdinPath.empty())
        posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath.c_str(), O_RDONLY, 0);
    if (!options.stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, kPrivateFileMode);
    if (!options.stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, kPrivateFileMode);
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

    posix_spawnattr_t attr;
    InitDefaultSignalsAttr(attr);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error) *error = program + ": " + std::strerror(rc);
        return std::nullopt;
    }
    return pid;
}

bool TerminateProcess(pid_t pid, int signal) {
    if (pid <= 0) return false;
    return ::kill(pid, signal) == 0;
}

std::optional<pid_t> RunInForkedChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) ::_exit(body());
    return child;
}

std::optional<ExitStatus> WaitProcess(pid_t pid, std::optional<std::chrono::milliseconds> timeout) {
    auto toStatus = [](int status) {
        ExitStatus s;
        if (WIFEXITED(status)) {
            s.exited = true;
            s.code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            s.code = WTERMSIG(status);
        }
        return s;
    };
    if (!timeout) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return ExitStatus{};
        }
        return toStatus(status);
    }
    auto deadline = std::chrono::steady_clock::now() + *timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return toStatus(status);
        if (r < 0 && errno != EINTR) return ExitStatus{};
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ProcessAlive(pid_t pid) {
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    return line[close + 2] != 'Z' && line[close + 2] != 'X';
}

std::vector<pid_t> FindProcessesByExe(const std::string& exePath) {
    std::vector<pid_t> found;
    DIR* dir = ::opendir("/proc");
    if (!dir) return found;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string target = ReadLink(std::string("/proc/") + entry->d_name + "/exe");
        // A program replaced while running shows " (deleted)" after its path.
        const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() && target.ends_with(deleted))
            target.resize(target.size() - deleted.size());
        if (target == exePath && ProcessAlive(static_cast<pid_t>(pid))) found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return found;
}

std::vector<std::string> ProcessCommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    if (!in) return args;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        size_t zero = all.find('\0', start);
        if (zero == std::string::npos) zero = all.size();
        args.push_back(all.substr(start, zero - start));
        start = zero + 1;
    }
    return args;
}

std::string SelfExePath() { return ReadLink("/proc/self/exe"); }

pid_t CurrentProcessId() { return ::getpid(); }

double ProcessCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long ClockTicksPerSecond() { return ::sysconf(_SC_CLK_TCK); }

}  // namespace qv::platform
