// LoginRequest (a): a console logs in with a user name and a password (100
// bytes each) and, when they are right, receives the ConfigurationDump and is
// registered for the pushes. Any failure is the single field "0".
//
// The user is the first of the list whose name is exactly the one received,
// whose active flag is set and whose stored password (a hash, or a legacy
// clear value that the next save of the settings replaces by a hash)
// verifies. Password verification is slow and takes tens of megabytes by
// design, so it runs outside every lock, through the LoginGuard (at most four
// at once, an unknown name costing what a wrong password costs). The user
// list is copied again after the verification; a user changed meanwhile is
// refused.
//
// Guessing: every failed login is logged with the address and the name
// (never the password); an address locked out by the LoginGuard (five
// failures within a minute) is answered "0" without any verification for a
// minute, logged once a minute with the count of the others.
//
// The whole reply is built into one buffer from copies taken under the locks
// and sent after they are released. The console is registered once its user
// is known and before the recorders' files are read, so no change between
// the reading and the sending goes unpushed; a console that leaves during
// the download is registered no longer.
#include <algorithm>
#include "common/log_text.h"
#include "common/protocol_io.h"
#include "platform/registry/ini_registry.h"
#include "server/console/codec_lists.h"
#include "server/console/configuration_dump.h"
#include "server/console/device_scan.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

constexpr std::size_t kNameWidth = 100;
constexpr std::size_t kPasswordWidth = 100;
constexpr std::string_view kServiceRegistryKey = "SOFTWARE\\Quorvox4\\QVService";

// The stored passwords of the active users named `name`, in list order.
std::vector<std::string> Candidates(ServerState& state, const std::string& name) {
    std::vector<std::string> found;
    auto lock = Take(state.serverDataLock);
    for (const qv::UserData& u : state.settings.users)
        if (u.name == name && u.active != 0) found.push_back(u.password);
    return found;
}

// The stored password that `password` verifies, if any.
std::optional<std::string> VerifiedPassword(ServerState& state, const std::vector<std::string>& candidates,
                                            const std::string& password) {
    if (auto index = state.logins.Verify(candidates, password)) return candidates[*index];
    return std::nullopt;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// A wrong name or password: logged, counted against the address.
void NoteFailure(RequestContext& request, const std::string& name) {
    ServerState& state = request.state;
    state.log.Write(" Вход не выполнен: неверное имя или пароль, пользователь " + Quoted(name) + ", адрес " +
                    request.peer);
    if (state.logins.Failed(request.peer))
        state.log.Write(" Адрес " + request.peer + ": " + std::to_string(LoginGuard::kFailuresToLock) +
                        " неудачных входов за минуту, входы с него отклоняются без проверки в течение минуты");
}

bool RegistryFlag(const qv::platform::IniRegistry& registry, std::string_view name) {
    return registry.ReadInt(kServiceRegistryKey, name, 0) != 0;
}

qv::Status Refuse(RequestContext& request) { return qv::WriteField(request.connection, "0", 1); }

}  // namespace

qv::Status LoginRequest(RequestContext& request) {
    auto name = qv::ReadField(request.connection, kNameWidth);
    if (!name) return tl::unexpected(name.error());
    auto password = qv::ReadField(request.connection, kPasswordWidth);
    if (!password) return tl::unexpected(password.error());
    ServerState& state = request.state;

    if (state.logins.LockedOut(request.peer)) {
        if (auto admitted = state.refusals.Admit(request.peer + "|locked out"))
            state.log.Write(" Вход пользователя " + Quoted(*name) + " с адреса " + request.peer +
                            " отклонён без проверки: адрес заблокирован после неудачных входов" +
                            qv::LogThrottle::SkippedNote(*admitted));
        return Refuse(request);
    }
    const std::vector<std::string> candidates = Candidates(state, *name);
    const std::optional<std::string> stored = VerifiedPassword(state, candidates, *password);
    if (!stored) {
        NoteFailure(request, *name);
        return Refuse(request);
    }

    qv::SettingsData settings;
    std::vector<RecordingLine> onlineLines;
    std::optional<qv::SqlServerSettings> sql;
    {
        auto lock = Take(state.serverDataLock);
        const auto& users = state.settings.users;
        auto user = std::find_if(users.begin(), users.end(), [&](const qv::UserData& u) {
            return u.name == *name && u.active != 0 && u.password == *stored;
        });
        if (user == users.end()) {
            lock.unlock();
            return Refuse(request);
        }
        if (user == users.begin() || user->settings == 1) sql = state.sql;
        settings = state.settings;
        onlineLines = state.onlineLines;
    }
    // Registered before the slot and answer files are read: what changes
    // after the reading is pushed to the console, which keeps what comes
    // before the dump and applies it after.
    const bool wasRegistered = state.registry.ConsoleUserOf(request.peer).has_value();
    state.registry.RegisterConsole(request.peer, *name);

    // Outside the locks: the service manager, the registry file, the slot
    // and answer files.
    auto autostart = state.serviceControl->IsAutostart();
    const qv::platform::IniRegistry registry(qv::platform::IniRegistry::PathIn(state.httpFolder.parent_path()));
    const DumpSwitches switches{autostart.value_or(false), RegistryFlag(registry, "startwithconsole"),
                                RegistryFlag(registry, "trey")};
    const DeviceScan devices = ScanDevices(state.dataFolder);

    std::vector<CtiCall> ctiCalls;
    if (auto lock = Take(state.ctiListLock); lock.owns_lock()) ctiCalls = state.ctiCalls;
    {
        auto lock = Take(state.serverDataLock);
        state.serviceAutostart = switches.serviceAutostart;
    }

    const std::string dump = BuildConfigurationDump(
        {state.languages, settings, devices, onlineLines, ctiCalls, switches, ServerCodecLists(), std::move(sql)});
    state.logins.Succeeded(request.peer);
    if (auto sent = request.connection.WriteAll(dump); !sent) {
        // The console left during the download: no session to push to.
        if (!wasRegistered) state.registry.RemoveConsole(request.peer);
        return sent;
    }
    return {};
}

}  // namespace qvhttp
