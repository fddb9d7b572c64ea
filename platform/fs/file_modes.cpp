#include "platform/fs/file_modes.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/process/process.h"

namespace qv::platform {

void UsePrivateFileModes() { ::umask(kPrivateModeMask); }

std::optional<gid_t> GroupIdOf(const std::string& name) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    for (;;) {
        const int rc = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr) return std::nullopt;
        return found->gr_gid;
    }
}

Status AddSystemGroup(const std::string& name) {
    if (GroupIdOf(name)) return {};
    SpawnOptions options;
    options.args = {"--system", name};
    options.stdinPath = "/dev/null";
    std::string error;
    const auto pid = SpawnProcess("/usr/sbin/groupadd", options, &error);
    std::optional<ExitStatus> status;
    if (pid) status = WaitProcess(*pid, std::chrono::seconds(60));
    // Another installation step may have added it meanwhile.
    if (GroupIdOf(name)) return {};
    if (!pid) return Fail("cannot run groupadd: " + error);
    return Fail("groupadd --system " + name + " failed" +
                (status ? (status->exited ? " (exit " : " (signal ") + std::to_string(status->code) + ")"
                        : std::string(" (no end within 60 s)")));
}

Result<Tightened> Tighten(const std::filesystem::path& path, std::optional<gid_t> group) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return FailOs(errno, "cannot read the mode of " + path.string() + ": " + std::strerror(errno));
    Tightened changed;
    if (S_ISLNK(st.st_mode)) return changed;
    if (group && st.st_gid != *group) {
        if (::lchown(path.c_str(), static_cast<uid_t>(-1), *group) != 0)
            return FailOs(errno, "cannot give " + path.string() + " its group: " + std::strerror(errno));
        changed.group = true;
        // chown clears the set-id bits of a file; read the mode again.
        if (::lstat(path.c_str(), &st) != 0)
            return FailOs(errno, "cannot read the mode of " + path.string() + ": " + std::strerror(errno));
    }
    mode_t wanted = st.st_mode & 07777 & ~kPrivateModeMask;
    if (S_ISDIR(st.st_mode)) wanted |= S_ISGID;
    if (wanted != (st.st_mode & 07777)) {
        if (::chmod(path.c_str(), wanted) != 0)
            return FailOs(errno, "cannot set the mode of " + path.string() + ": " + std::strerror(errno));
        changed.mode = true;
    }
    return changed;
}

}  // namespace qv::platform
