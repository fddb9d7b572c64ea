// The ConsoleRegistry: the consoles that have logged in, each by the dotted
// IPv4 address of its login connection and the user name it logged in with,
// in registration order. It is the address book of the pushes and tells the
// request gate which user a peer is. It survives a restart of the modules in
// the OnlineConsoleList `ondata` in the DataFolder.
//
// `ondata`: no header; per entry, in registry order, one length byte and that
// many bytes of the address, one length byte and that many bytes of the user
// name (Windows-1251, no terminator). It exists exactly while the registry
// has entries: written whole after every change (temporary name, then rename,
// mode 0600), deleted when the last console logs out.
//
// How: every method takes ConsoleRegistryLock (the innermost lock of the
// server, see server_locks.h), waiting at most its 5000 ms; when the lock is
// not free in time the call does nothing and says so (false / nullopt), and
// the caller drops its step. Nothing is sent while the lock is held: pushes
// take a Snapshot and deliver after releasing it.
//
// Limits: an address or user name is cut to 255 bytes in `ondata` (user names
// are at most 100 bytes on the wire, addresses 15).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/console/server_locks.h"

namespace qvhttp {

class ServerLog;

inline constexpr std::string_view kOnlineConsoleListName = "ondata";
inline constexpr std::string_view kRestartFlagName = "restart";

struct ConsoleEntry {
    std::string address;  // dotted IPv4
    std::string user;     // UTF-8

    friend bool operator==(const ConsoleEntry&, const ConsoleEntry&) = default;
};

// `ondata` bytes of `entries` and back. A pair cut short by the end of the
// bytes is dropped.
std::string EncodeOnlineConsoleList(const std::vector<ConsoleEntry>& entries);
std::vector<ConsoleEntry> DecodeOnlineConsoleList(std::string_view bytes);

class ConsoleRegistry {
public:
    ConsoleRegistry(RankedMutex& lock, std::filesystem::path onlineListFile, const ServerLog& log);

    // After a successful login: appends (address, user), or gives an entry
    // with this address the new user in its old place; rewrites `ondata`.
    bool RegisterConsole(const std::string& address, const std::string& user);

    // Logout: removes the first entry with `address`; rewrites `ondata`, or
    // deletes it when none remain. True when an entry was removed.
    bool RemoveConsole(const std::string& address);

    // The user of the first entry with `address`; nullopt when none (or the
    // lock was not free in time).
    std::optional<std::string> ConsoleUserOf(const std::string& address);

    // A copy of the entries in registry order; nullopt when the lock was not
    // free in time.
    std::optional<std::vector<ConsoleEntry>> Snapshot();

    // Start-up with the flag file `restartFlag`: takes every pair of `ondata`
    // (an address listed twice keeps its first place and its last user), then
    // deletes the flag, whether or not `ondata` could be read.
    void ReloadConsoleRegistry(const std::filesystem::path& restartFlag);

    // Called (under the lock, so it must not block) when an address leaves
    // the registry; the push delivery ends that console's sender.
    void OnRemoved(std::function<void(const std::string& address)> callback) { onRemoved_ = std::move(callback); }

private:
    void Upsert(const std::string& address, const std::string& user);
    void WriteListLocked();

    RankedMutex& lock_;
    std::filesystem::path file_;
    const ServerLog& log_;
    std::vector<ConsoleEntry> entries_;  // guarded by lock_
    std::function<void(const std::string&)> onRemoved_;
};

}  // namespace qvhttp
