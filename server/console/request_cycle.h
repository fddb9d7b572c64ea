// The console protocol's request cycle: one request per connection. The
// server reads the 2-byte command field, finds the command by its first
// character in the command table (command_table.cpp), checks the access rule,
// runs the handler and closes the connection, whatever happened.
//
// Access rule (every command but the login): the peer's address must be in
// the ConsoleRegistry; its registered user must still be in the users list
// and active (a user deleted or deactivated since the login is refused); a
// command bound to a right is served when that user is the first of the
// users list or holds the right. Logout needs only the registration, so a
// console whose user is gone can still leave. A refused or unlisted command
// reads and writes nothing more; the console sees the connection close.
//
// Handlers: qv::Status Handler(RequestContext&). A handler reads all of its
// fields with qv::ReadField before it takes any lock, takes the locks of
// ServerState (server_locks.h) only around the shared state it copies or
// changes, and writes its reply with qv::WriteField after releasing them.
// An error (a failed read or write, a field that is not a number) ends the
// request where it happened; it is logged with the command and the peer, and
// nothing is sent back.
//
// Log lines: text from outside reaches the log with its control characters
// escaped (qv::EscapeForLog, in every log line), and refusals, unlisted commands and interrupted requests are logged once a
// minute per address and reason (ServerState::refusals), the line carrying
// how many were left out, so a peer can neither forge lines nor flood the
// log.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/net/connection.h"
#include "platform/result.h"

namespace qvhttp {

class ServerState;

struct RequestContext {
    ServerState& state;
    qv::platform::Connection& connection;
    std::string peer;  // the console's dotted IPv4 address
    std::string user;  // its registered user ("" for the login)
};

using RequestHandler = qv::Status (*)(RequestContext&);

enum class Access {
    Anyone,          // the login
    RegisteredOnly,  // registered address, whatever became of its user (logout)
    Registered,      // registered, user still listed and active
    SettingsRight,   // ... and the settings right or the first user
    ListeningRight,  // ... and the listening right or the first user
    DeletionRight,   // ... and the deletion right or the first user
    FirstUser,       // ... and the first user of the list
};

struct CommandEntry {
    char letter;
    std::string_view name;
    Access access;
    RequestHandler handler;  // nullptr: not served (handled as unlisted)
};

inline constexpr std::size_t kCommandFieldWidth = 2;

// The dispatch table (command_table.cpp).
std::span<const CommandEntry> CommandTable();
const CommandEntry* FindCommand(char letter);

// The access rule for `access` and the peer's address: empty when the peer
// may be served, else why not; `user` gets the peer's registered user. Takes
// ConsoleRegistryLock, then ServerDataLock, one after the other.
std::string AccessRefusal(ServerState& state, Access access, const std::string& peer, std::string& user);

// Serves one request on `connection` and ends it (shutdown; the owner of the
// connection closes the descriptor).
void ServerExecute(ServerState& state, qv::platform::Connection& connection);

}  // namespace qvhttp
