// What /proc says now of this process's threads (by name) and of another
// process's children and sockets, for tests that check a component's threads
// or helper processes are gone, not yet started, or started once, and that a
// server has closed the connections it was given.
#pragma once

#include <sys/types.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/install_root.h"

namespace qv::test {

inline bool ThreadNamed(const std::string& name) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string comm = ReadFileBytes(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return true;
    }
    return false;
}

// The processes whose parent is `parent`.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        // "pid (comm) state ppid ...": comm may hold blanks, so read after its ')'.
        const std::string stat = ReadFileBytes(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size()) continue;
        if (std::stol(stat.substr(close + 4)) == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// The sockets process `pid` holds open.
inline std::size_t OpenSockets(pid_t pid) {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(fd.path(), linkError);
        if (!linkError && target.string().rfind("socket:", 0) == 0) ++count;
    }
    return count;
}

// The IPv4 TCP connections of this machine (this network namespace) whose
// local port is `port` that are open or closed only by their peer: a server
// still has these to accept or to close.
inline std::size_t ConnectionsToBeClosed(std::uint16_t port) {
    std::istringstream table(ReadFileBytes("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);  // the heading
    std::size_t count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state)) continue;
        const auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
        if (state == "01" || state == "08") ++count;  // ESTABLISHED, CLOSE_WAIT
    }
    return count;
}

}  // namespace qv::test
