// The users page's requests, served for the first user only: ChangePassword
// (e), AddUser (f), DeleteUser (g) and EditUser (h). Each reads all of its
// fields before it takes ServerDataLock, changes the users list and saves the
// whole settings file under it, and sends no reply.
//
// Passwords are stored as hashes (common/password.h), made before the lock is
// taken since a hash takes a fraction of a second. The list never gets an
// empty name or a name twice, and its first user (the administrator) is never
// removed or deactivated, so it can never become empty or unmanageable: such a request changes nothing,
// leaves `data` as it was and is logged with the user who sent it. A name
// that matches no user changes nothing either, but the settings file is still
// rewritten, as after every other change.
#include <algorithm>

#include "common/password.h"
#include "common/protocol_io.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"
#include "server/console/settings_store.h"

namespace qvhttp {

namespace {

constexpr std::size_t kNameWidth = 100;
constexpr std::size_t kPasswordWidth = 100;
constexpr std::size_t kFlagWidth = 1;
constexpr std::size_t kAllowedWidth = 500;
constexpr std::size_t kDescriptionWidth = 100;

using Users = std::vector<qv::UserData>;

Users::iterator FindUser(Users& users, const std::string& name) {
    return std::find_if(users.begin(), users.end(), [&](const qv::UserData& u) { return u.name == name; });
}

std::uint8_t Flag(const std::string& text) { return text == "1" ? 1 : 0; }

// Reads fields of the given widths in order, all or nothing.
qv::Result<std::vector<std::string>> ReadFields(RequestContext& request, std::initializer_list<std::size_t> widths) {
    std::vector<std::string> fields;
    for (std::size_t width : widths) {
        auto field = qv::ReadField(request.connection, width);
        if (!field) return tl::unexpected(field.error());
        fields.push_back(std::move(*field));
    }
    return fields;
}

void LogRefusal(RequestContext& request, const std::string& what, const std::string& why) {
    request.state.log.Write(" Пользователь " + request.user + " (" + request.peer + "): " + what +
                            " отклонено: " + why);
}

// The four flags, the allowed list and the description of AddUser and EditUser.
void TakeRecordFields(qv::UserData& user, const std::vector<std::string>& f, std::size_t from) {
    user.active = Flag(f[from]);
    user.listening = Flag(f[from + 1]);
    user.settings = Flag(f[from + 2]);
    user.deletion = Flag(f[from + 3]);
    user.allowedLines = f[from + 4];
    user.description = f[from + 5];
}

qv::Result<std::string> Hash(RequestContext& request, const std::string& password, const std::string& what) {
    auto hash = qv::HashPassword(password);
    if (!hash) LogRefusal(request, what, "пароль не зашифрован: " + hash.error().message);
    return hash;
}

}  // namespace

qv::Status ChangePassword(RequestContext& request) {
    auto f = ReadFields(request, {kNameWidth, kPasswordWidth});
    if (!f) return tl::unexpected(f.error());
    const std::string& name = (*f)[0];
    auto hash = Hash(request, (*f)[1], "изменение пароля пользователя " + name);
    if (!hash) return {};
    std::lock_guard lock(request.state.serverDataLock);
    // Every user of that name: two records of one name cannot arise any more,
    // but an older file may hold them.
    for (qv::UserData& user : request.state.settings.users)
        if (user.name == name) user.password = *hash;
    (void)SaveSettings(request.state);
    return {};
}

qv::Status AddUser(RequestContext& request) {
    auto f = ReadFields(request, {kNameWidth, kPasswordWidth, kFlagWidth, kFlagWidth, kFlagWidth, kFlagWidth,
                                  kAllowedWidth, kDescriptionWidth});
    if (!f) return tl::unexpected(f.error());
    qv::UserData user;
    user.name = (*f)[0];
    const std::string what = "добавление пользователя \"" + user.name + "\"";
    if (user.name.empty()) {
        LogRefusal(request, what, "пустое имя");
        return {};
    }
    TakeRecordFields(user, *f, 2);
    auto hash = Hash(request, (*f)[1], what);
    if (!hash) return {};
    user.password = std::move(*hash);

    std::lock_guard lock(request.state.serverDataLock);
    Users& users = request.state.settings.users;
    if (FindUser(users, user.name) != users.end()) {
        LogRefusal(request, what, "такое имя уже есть");
        return {};
    }
    users.push_back(std::move(user));
    (void)SaveSettings(request.state);
    return {};
}

qv::Status DeleteUser(RequestContext& request) {
    auto f = ReadFields(request, {kNameWidth});
    if (!f) return tl::unexpected(f.error());
    const std::string& name = (*f)[0];
    const std::string what = "удаление пользователя \"" + name + "\"";

    std::lock_guard lock(request.state.serverDataLock);
    Users& users = request.state.settings.users;
    auto it = FindUser(users, name);
    if (it != users.end() && users.size() == 1) {
        LogRefusal(request, what, "это последний пользователь");
        return {};
    }
    if (it == users.begin() && it != users.end()) {
        LogRefusal(request, what, "это первый пользователь (администратор)");
        return {};
    }
    if (it != users.end()) users.erase(it);
    (void)SaveSettings(request.state);
    return {};
}

qv::Status EditUser(RequestContext& request) {
    auto f = ReadFields(request, {kNameWidth, kNameWidth, kFlagWidth, kFlagWidth, kFlagWidth, kFlagWidth,
                                  kAllowedWidth, kDescriptionWidth});
    if (!f) return tl::unexpected(f.error());
    const std::string& current = (*f)[0];
    const std::string& newName = (*f)[1];
    const std::string what = "изменение пользователя \"" + current + "\"";

    std::lock_guard lock(request.state.serverDataLock);
    Users& users = request.state.settings.users;
    auto it = FindUser(users, current);
    if (it != users.end()) {
        if (newName.empty()) {
            LogRefusal(request, what, "пустое имя");
            return {};
        }
        auto other = FindUser(users, newName);
        if (other != users.end() && other != it) {
            LogRefusal(request, what, "имя \"" + newName + "\" уже есть");
            return {};
        }
        // An inactive first user could not log in, and only the first user
        // manages the users: nobody could ever switch it on again.
        if (it == users.begin() && Flag((*f)[2]) == 0) {
            LogRefusal(request, what, "это первый пользователь (администратор), он не может быть отключён");
            return {};
        }
        it->name = newName;
        TakeRecordFields(*it, *f, 2);
    }
    (void)SaveSettings(request.state);
    return {};
}

}  // namespace qvhttp
