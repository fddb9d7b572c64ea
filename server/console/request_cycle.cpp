#include "server/console/request_cycle.h"

#include <algorithm>

#include "common/log_text.h"
#include "common/protocol_field.h"
#include "common/protocol_io.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

std::string Printable(char letter) {
    const auto byte = static_cast<unsigned char>(letter);
    if (byte > 32 && byte < 127) return std::string(1, letter);
    return "0x" + std::string(1, "0123456789ABCDEF"[byte >> 4]) + std::string(1, "0123456789ABCDEF"[byte & 15]);
}

// Refusals are what a stranger can make the server write at will: the first
// of an address and reason in a minute is written, the others are counted
// into the next one.
void LogOncePerMinute(ServerState& state, const std::string& peer, const std::string& reason, const std::string& line) {
    if (auto admitted = state.refusals.Admit(peer + "|" + reason))
        state.log.Write(line + qv::LogThrottle::SkippedNote(*admitted));
}

}  // namespace

std::string AccessRefusal(ServerState& state, Access access, const std::string& peer, std::string& user) {
    if (access == Access::Anyone) return {};
    auto registered = state.registry.ConsoleUserOf(peer);
    if (!registered) return "консоль не зарегистрирована";
    user = *registered;
    if (access == Access::RegisteredOnly) return {};

    std::lock_guard lock(state.serverDataLock);
    const auto& users = state.settings.users;
    // The user a login accepted is the first active one of that name; an
    // inactive record of the same name before it must not stand in for it.
    auto it = std::find_if(users.begin(), users.end(),
                           [&](const qv::UserData& u) { return u.name == user && u.active != 0; });
    if (it == users.end())
        it = std::find_if(users.begin(), users.end(), [&](const qv::UserData& u) { return u.name == user; });
    if (it == users.end()) return "пользователя " + user + " нет в списке";
    if (it->active == 0) return "пользователь " + user + " не активен";
    const bool first = it == users.begin();
    switch (access) {
        case Access::SettingsRight:
            return first || it->settings == 1 ? "" : "у пользователя " + user + " нет права изменения настроек";
        case Access::ListeningRight:
            return first || it->listening == 1 ? "" : "у пользователя " + user + " нет права прослушивания";
        case Access::DeletionRight:
            return first || it->deletion == 1 ? "" : "у пользователя " + user + " нет права удаления записей";
        case Access::FirstUser:
            return first ? "" : "пользователь " + user + " не администратор";
        default:
            return {};
    }
}

void ServerExecute(ServerState& state, qv::platform::Connection& connection) {
    const std::string peer = connection.PeerAddress();
    (void)connection.SetTimeouts(state.options.ioTimeout, state.options.ioTimeout);
    std::string raw(kCommandFieldWidth, '\0');
    if (auto read = connection.ReadExact(raw); !read) {
        connection.Shutdown();
        return;
    }
    // The first character of the decoded field selects the command, whatever
    // the second byte holds; an empty field is an unlisted command.
    const std::string text = qv::FieldText(raw);
    const char letter = text.empty() ? '\0' : text[0];
    const CommandEntry* command = FindCommand(letter);
    if (!command || !command->handler) {
        LogOncePerMinute(state, peer, "unlisted " + Printable(letter),
                         " Запрос " + Printable(letter) + " от " + peer + " не обслуживается");
        connection.Shutdown();
        return;
    }
    std::string user;
    if (std::string refusal = AccessRefusal(state, command->access, peer, user); !refusal.empty()) {
        const std::string what = std::string(command->name) + " от " + peer + " отклонён: " + refusal;
        LogOncePerMinute(state, peer, what, " Запрос " + what);
        connection.Shutdown();
        return;
    }
    RequestContext request{state, connection, peer, user};
    if (auto done = command->handler(request); !done) {
        // A peer that sends half a request again and again is logged once a
        // minute per command.
        LogOncePerMinute(state, peer, "interrupted " + std::string(command->name),
                         " Запрос " + std::string(command->name) + " от " + peer +
                             " прерван: " + done.error().message);
    }
    connection.Shutdown();
}

}  // namespace qvhttp
