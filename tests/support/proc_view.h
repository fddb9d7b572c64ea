// What /proc says now of this process's threads (by name) and of another
// process's children and sockets, for tests that check a component's threads
// or helper processes are gone, not yet started, or started once, and that a
// server has closed the connections it was given.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process/process.h"  // pid_t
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

// One IPv4 TCP socket of this network namespace (/proc/net/tcp).
struct TcpSocket {
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    std::string state;  // "01" ESTABLISHED, "08" CLOSE_WAIT, "0A" LISTEN, ...
    unsigned long sendQueue = 0;
    unsigned long receiveQueue = 0;  // of a listening socket: connections not yet accepted
};

inline std::vector<TcpSocket> TcpSockets() {
    std::istringstream table(ReadFileBytes("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);  // the heading
    auto port = [](const std::string& address) -> std::uint16_t {
        const auto colon = address.find(':');
        if (colon == std::string::npos) return 0;
        return static_cast<std::uint16_t>(std::stoul(address.substr(colon + 1), nullptr, 16));
    };
    std::vector<TcpSocket> sockets;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
        const auto colon = queues.find(':');
        if (colon == std::string::npos) continue;
        sockets.push_back({port(local), port(remote), state, std::stoul(queues.substr(0, colon), nullptr, 16),
                           std::stoul(queues.substr(colon + 1), nullptr, 16)});
    }
    return sockets;
}

// The connections whose local port is `port` that are open or closed only
// by their peer: a server listening there still has these to accept or close.
inline std::size_t ConnectionsToBeClosed(std::uint16_t port) {
    std::size_t count = 0;
    for (const TcpSocket& s : TcpSockets())
        if (s.localPort == port && (s.state == "01" || s.state == "08")) ++count;
    return count;
}

// The connections waiting to be accepted by the listener on `port`.
inline std::size_t WaitingToBeAccepted(std::uint16_t port) {
    std::size_t count = 0;
    for (const TcpSocket& s : TcpSockets())
        if (s.localPort == port && s.state == "0A") count += s.receiveQueue;
    return count;
}

// The bytes senders to `port` hold that its peer has not taken yet: a
// sender with some has filled the peer's window and waits in its send.
inline unsigned long UnsentTo(std::uint16_t port) {
    unsigned long bytes = 0;
    for (const TcpSocket& s : TcpSockets())
        if (s.remotePort == port && s.state == "01") bytes += s.sendQueue;
    return bytes;
}

}  // namespace qv::test
