#include "tests/support/install_root.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/process/process.h"

namespace qv::test {

fs::path BuiltProgram(const std::string& name) { return fs::path(QV_BIN_DIR) / name; }

fs::path SourcePath(const std::string& relative) { return fs::path(QV_SOURCE_DIR) / relative; }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // A failing read (a /proc/<pid> file whose process ended after the open
    // gives ESRCH) throws from the stream buffer whatever the stream's
    // exception mask: read as missing.
    try {
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = 0; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) Stop();
        pid_ = other.pid_;
        other.pid_ = 0;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) Stop(std::chrono::seconds(10));
    if (pid_ > 0) Kill();
}

bool ChildProcess::running() const { return pid_ > 0 && platform::ProcessAlive(pid_); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    auto status = platform::WaitProcess(pid_, timeout);
    if (!status) return std::nullopt;
    pid_ = 0;
    return status->exited ? status->code : 128 + status->code;
}

std::optional<int> ChildProcess::Stop(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    platform::TerminateProcess(pid_, SIGTERM);
    return Wait(timeout);
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    platform::TerminateProcess(pid_, SIGKILL);
    platform::WaitProcess(pid_);
    pid_ = 0;
}

InstallRoot::InstallRoot(bool runSetup) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvroot-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const char* folder : {"QVService", "QVManager", "QVHttpServer"}) fs::create_directories(root_ / folder);
    for (const char* name : {"qvservice", "qvsetup"})
        if (fs::exists(BuiltProgram(name))) InstallProgram(BuiltProgram(name), ServiceFolder(), name);
    if (fs::exists(BuiltProgram("qvmanager"))) InstallProgram(BuiltProgram("qvmanager"), DataFolder(), "qvmanager");
    if (fs::exists(BuiltProgram("qvhttp"))) InstallProgram(BuiltProgram("qvhttp"), HttpFolder(), "qvhttp");
    if (runSetup && fs::exists(Program("qvsetup"))) {
        if (RunSetup() != 0) throw std::runtime_error("qvsetup failed on " + root_.string());
    }
}

InstallRoot::~InstallRoot() {
    if (getenv("QV_KEEP_TEST_ROOT")) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void WriteExecutable(const fs::path& path, const std::string& script) {
    WriteFileBytes(path, script);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
}

fs::path InstallRoot::Program(const std::string& name) const {
    if (name == "qvmanager") return DataFolder() / name;
    if (name == "qvhttp") return HttpFolder() / name;
    return ServiceFolder() / name;
}

fs::path InstallRoot::InstallProgram(const fs::path& source, const fs::path& folder, const std::string& asName) {
    fs::path target = folder / asName;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return target;
}

int InstallRoot::RunSetup(const std::vector<std::string>& args, const std::string& stdinText) {
    fs::path input = root_ / ".setup-input";
    WriteFileBytes(input, stdinText);
    platform::SpawnOptions options;
    options.args.push_back(root_.string());
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.stdinPath = input.string();
    options.stdoutPath = (root_ / "qvsetup.out").string();
    options.stderrPath = (root_ / "qvsetup.out").string();
    auto pid = platform::SpawnProcess(Program("qvsetup").string(), options);
    if (!pid) return -1;
    auto status = platform::WaitProcess(*pid, std::chrono::seconds(60));
    fs::remove(input);
    if (!status) return -1;
    return status->exited ? status->code : 128 + status->code;
}

ChildProcess InstallRoot::Start(const std::string& name, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env) {
    platform::SpawnOptions options;
    options.args = args;
    options.extraEnv = env;
    options.stdoutPath = (root_ / (name + ".out")).string();
    options.stderrPath = options.stdoutPath;
    std::string error;
    auto pid = platform::SpawnProcess(Program(name).string(), options, &error);
    if (!pid) throw std::runtime_error("cannot start " + name + ": " + error);
    return ChildProcess(*pid);
}

}  // namespace qv::test
