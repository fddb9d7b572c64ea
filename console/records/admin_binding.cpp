#include "console/records/admin_binding.h"

#include <chrono>
#include <thread>

#include "common/protocol_field.h"
#include "common/text.h"

namespace qvconsole {

namespace {

std::vector<admin::CodecEntry> CodecsOf(const std::vector<CodecEntry>& list) {
    std::vector<admin::CodecEntry> out;
    out.reserve(list.size());
    for (const CodecEntry& e : list) out.push_back({e.format, e.name});
    return out;
}

constexpr auto kRenewalPeriod = std::chrono::seconds(2);
constexpr auto kRenewalPause = std::chrono::milliseconds(100);

}  // namespace

std::vector<admin::AdminUser> AdminUsersOf(const std::vector<DumpUser>& users) {
    std::vector<admin::AdminUser> out;
    out.reserve(users.size());
    for (const DumpUser& u : users)
        out.push_back({u.name, std::nullopt, u.active, u.listening, u.settings, u.deletion, u.allowedNumbers,
                       u.description});
    return out;
}

admin::ConsoleGeneralSettings SettingsCopyOf(const GeneralSettings& s, const std::vector<CodecEntry>& codecs1,
                                             const std::vector<CodecEntry>& codecs2,
                                             const std::vector<SyncKey>& syncKeys, const SqlServerSettings& sql) {
    admin::ConsoleGeneralSettings c;
    c.serviceAutostart = s.serviceAutostart;
    c.startWithConsole = s.startWithConsole;
    c.trayIcon = s.trayIcon;
    c.storageRoot = s.storageRoot;
    c.useDatabase = s.useDatabase != 0;
    c.databaseFolder = s.databaseFolder;
    c.minLength = s.minLength;
    c.retentionDays = s.retentionDays;
    c.quotaPercent = s.quotaPercent;
    c.numberSource = s.numberSource;
    c.billingFolder = s.billingFolder;
    c.recordRule = s.recordRule;
    c.ruleList1 = s.ruleList1;
    c.ruleList2 = s.ruleList2;
    c.transferSplit = s.transferSplit;
    c.logging = s.logging != 0;
    c.hiddenExtensions = s.hiddenExtensions;
    c.zmFormat = s.zmFormat;
    c.otherFormat = s.otherFormat;
    c.codecList1 = CodecsOf(codecs1);
    c.codecList2 = CodecsOf(codecs2);
    for (const SyncKey& k : syncKeys) {
        c.syncDevices.push_back(k.device);
        c.syncSides.push_back(k.side == 0 ? admin::Side::CO : admin::Side::EXT);
    }
    c.sqlServer = sql.server;
    c.sqlWindowsAuth = sql.windowsAuth;
    c.sqlUser = sql.user;
    c.sqlPassword = sql.password;
    return c;
}

void ApplySettingsCopy(const admin::ConsoleGeneralSettings& c, GeneralSettings& s, std::vector<SyncKey>& syncKeys,
                       SqlServerSettings& sql) {
    s.serviceAutostart = c.serviceAutostart;
    s.startWithConsole = c.startWithConsole;
    s.trayIcon = c.trayIcon;
    s.storageRoot = c.storageRoot;
    s.useDatabase = c.useDatabase ? 1 : 0;
    s.databaseFolder = c.databaseFolder;
    s.minLength = c.minLength;
    s.retentionDays = c.retentionDays;
    s.quotaPercent = c.quotaPercent;
    s.numberSource = c.numberSource;
    s.billingFolder = c.billingFolder;
    s.recordRule = c.recordRule;
    s.ruleList1 = c.ruleList1;
    s.ruleList2 = c.ruleList2;
    s.transferSplit = c.transferSplit;
    s.logging = c.logging ? 1 : 0;
    s.hiddenExtensions = c.hiddenExtensions;
    s.zmFormat = c.zmFormat;
    s.otherFormat = c.otherFormat;
    syncKeys.clear();
    for (std::size_t i = 0; i < c.syncDevices.size(); ++i)
        syncKeys.push_back({c.syncDevices[i], i < c.syncSides.size() && c.syncSides[i] == admin::Side::EXT ? 1 : 0});
    sql = {c.sqlServer, c.sqlWindowsAuth, c.sqlUser, c.sqlPassword};
}

std::string LoginRequestBytes(const std::string& name, const std::string& password) {
    return qv::FieldBytes(std::string("a"), 2) + qv::FieldBytes(qv::TrimBlanks(name), 100) +
           qv::FieldBytes(qv::TrimBlanks(password), 100);
}

void QueueSender::Send(std::string request, std::function<void(bool written)> written) {
    ConsoleRequest r;
    r.host = link_.host();
    r.bytes = std::move(request);
    r.readReply = false;
    r.readTimeout = kRequestReadTimeout;
    link_.client.Send(std::move(r), link_.context, [written = std::move(written)](qv::Result<std::string> sent) {
        if (written) written(static_cast<bool>(sent));
    });
}

QString RegistryTexts::Text(int number) const {
    if (number < 0) return QString();
    return registry_.Text(static_cast<std::size_t>(number));
}

void QueueLoginRenewal::LogInAgain(const std::string& name, const std::string& password,
                                   std::function<void(bool)> done) {
    ConsoleRequest request;
    request.host = link_.host();
    request.bytes = LoginRequestBytes(name, password);
    request.readReply = true;
    request.readTimeout = kLoginReadTimeout;
    ConsoleClient& client = link_.client;
    client.Post([request = std::move(request), port = client.port(), cancel = client.cancel(), post = client.poster(),
                 context = link_.context, done = std::move(done)] {
        const auto until = std::chrono::steady_clock::now() + kRenewalPeriod;
        bool accepted = false;
        for (;;) {
            // The dump that follows an accepted login is read whole and dropped.
            auto reply = Exchange(request, port, cancel);
            accepted = reply && reply->starts_with('1');
            if (accepted || std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(kRenewalPause);
        }
        post(context, [done, accepted] {
            if (done) done(accepted);
        });
    });
}

}  // namespace qvconsole
