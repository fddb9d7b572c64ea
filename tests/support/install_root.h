// A throwaway installation root for end-to-end tests: the three program
// folders laid out in a fresh temporary folder, the real built programs copied
// into them (a copy, because each program finds its siblings through its own
// resolved path), the installation step run, and child processes that are
// always stopped when the test ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

namespace fs = std::filesystem;

// The built program `name` in the build tree's bin folder.
fs::path BuiltProgram(const std::string& name);

// A source-tree file (fixtures, scenarios).
fs::path SourcePath(const std::string& relative);

// Polls `done` every 10 ms until it is true or `timeout` passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Reads a whole file as bytes; empty when missing.
std::string ReadFileBytes(const fs::path& path);
void WriteFileBytes(const fs::path& path, const std::string& bytes);
// Writes `script` as a program anyone may run (mode 0755): stand-ins for tools.
void WriteExecutable(const fs::path& path, const std::string& script);

// A started program; terminated (SIGTERM, then SIGKILL after 10 s) and reaped
// when destroyed unless already waited for.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running() const;
    // SIGTERM and wait; returns the exit code (or 128 + signal), nullopt on time-out.
    std::optional<int> Stop(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void Kill();  // SIGKILL and reap
    std::optional<int> Wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = 0;
};

class InstallRoot {
public:
    // Lays out the folders and copies every built program that exists.
    // `runSetup` also runs qvsetup on the new root.
    explicit InstallRoot(bool runSetup = true);
    ~InstallRoot();
    InstallRoot(const InstallRoot&) = delete;
    InstallRoot& operator=(const InstallRoot&) = delete;

    const fs::path& root() const { return root_; }
    fs::path ServiceFolder() const { return root_ / "QVService"; }
    fs::path DataFolder() const { return root_ / "QVManager"; }
    fs::path HttpFolder() const { return root_ / "QVHttpServer"; }
    fs::path TempData() const { return DataFolder() / "TempData"; }

    // The installed copy of a program: qvservice and qvsetup in QVService,
    // qvmanager in QVManager, qvhttp in QVHttpServer.
    fs::path Program(const std::string& name) const;

    // Copies a built program (or any file) into `folder` under `asName`.
    fs::path InstallProgram(const fs::path& source, const fs::path& folder, const std::string& asName);

    // Runs qvsetup ROOT args..., feeding `stdinText`; returns its exit code.
    int RunSetup(const std::vector<std::string>& args = {}, const std::string& stdinText = "");

    // Starts an installed program with extra environment; its output goes to
    // <root>/<name>.out so a failing test can show it.
    ChildProcess Start(const std::string& name, const std::vector<std::string>& args = {},
                       const std::map<std::string, std::string>& env = {});

private:
    fs::path root_;
};

}  // namespace qv::test
