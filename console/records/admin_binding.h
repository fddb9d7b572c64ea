// What binds the administration pages (console/records/admin/) to the main
// window: the login's dump turned into the pages' user list and settings
// copy, and the pages' small interfaces served by the console's request
// queue, its text registry and its login.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "console/records/admin/admin_interfaces.h"
#include "console/records/admin/general_settings.h"
#include "console/records/admin/users_model.h"
#include "console/records/configuration_dump_reader.h"
#include "console/records/console_client.h"
#include "console/records/text_registry.h"

namespace qvconsole {

// The dump's users in their order; no password (the dump carries none).
std::vector<admin::AdminUser> AdminUsersOf(const std::vector<DumpUser>& users);

// The settings page's copy from the dump's general settings, format lists,
// synchronisation devices with their sides and SQL Server settings.
admin::ConsoleGeneralSettings SettingsCopyOf(const GeneralSettings& settings, const std::vector<CodecEntry>& codecs1,
                                             const std::vector<CodecEntry>& codecs2,
                                             const std::vector<SyncKey>& syncKeys, const SqlServerSettings& sql);

// The other way: a saved copy into the console's state, so every reader of
// the settings sees what the server now keeps.
void ApplySettingsCopy(const admin::ConsoleGeneralSettings& copy, GeneralSettings& settings,
                       std::vector<SyncKey>& syncKeys, SqlServerSettings& sql);

// What the pages' requests go through: the console's ordered queue, the
// server's name at the time of each request, and the object on whose thread
// the outcome is reported (dropped once it is gone).
struct QueueLink {
    ConsoleClient& client;
    std::function<std::string()> host;
    QObject* context;
};

// A request on the console's ordered queue: its own connection to the
// server, the bytes written, no reply read (read time-out 4000 ms).
class QueueSender : public admin::RequestSender {
public:
    explicit QueueSender(QueueLink link) : link_(std::move(link)) {}
    void Send(std::string request, std::function<void(bool written)> written) override;

private:
    QueueLink link_;
};

// The texts of the language in use, as the registry has them.
class RegistryTexts : public admin::AdminTexts {
public:
    explicit RegistryTexts(const TextRegistry& registry) : registry_(registry) {}
    QString Text(int number) const override;

private:
    const TextRegistry& registry_;
};

// A login under the new name after the logged-in user was renamed, on the
// ordered queue after the rename: LoginRequest with the name and the
// password, tried again for 2 s while the server answers "0" (it has not
// applied the rename yet); the dump is read whole and dropped.
class QueueLoginRenewal : public admin::LoginRenewal {
public:
    explicit QueueLoginRenewal(QueueLink link) : link_(std::move(link)) {}
    void LogInAgain(const std::string& name, const std::string& password, std::function<void(bool)> done) override;

private:
    QueueLink link_;
};

// LoginRequest: "a", the name and the password (100 each, trimmed).
std::string LoginRequestBytes(const std::string& name, const std::string& password);

}  // namespace qvconsole
