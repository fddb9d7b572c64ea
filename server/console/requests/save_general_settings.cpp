// SaveGeneralSettings (b): the console's general settings page, for a user
// with the settings right or the first user; no reply.
//
// In order: all 35 fields are read and checked (general_settings_request.h)
// before anything is applied; the launcher's switches `startwithconsole` and
// `trey` go to registry.ini; under ServerDataLock the general settings, the
// two target formats and the SQL Server settings change and are saved,
// `sql server.ini` first and `data` after it, because the record manager
// reloads both when `data` is replaced and must not read the old ini with the
// new `data`. After the lock: the CTI helper starts when the number source
// became 3 and stops when it left 3; the service's start type and the
// launcher's Run value change only when field 29 differs from the state last
// read or set; the synchronisation key goes into the recorder's
// DeviceSlotRecord. A step that fails is logged and the following steps
// still run.
//
// Saves are serialised among themselves (not with other requests), so two
// saves cannot interleave their CTI starts and stops or service changes.
#include <mutex>

#include "common/device_slot_file.h"
#include "common/protocol_io.h"
#include "common/root_folder.h"
#include "platform/registry/ini_registry.h"
#include "server/console/general_settings_request.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"
#include "server/console/settings_store.h"
#include "server/console/server_locks.h"

namespace qvhttp {

namespace {

constexpr const char* kServiceKey = "SOFTWARE\\Quorvox4\\QVService";
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kLauncherValue = "quorvoxlauncher";
constexpr const char* kLauncherProgram = "qvlauncher";

RankedMutex& SaveMutex() {
    static RankedMutex mutex{"SaveSettings", LockRank::SaveSettings};
    return mutex;
}

std::filesystem::path InstallationRoot(const ServerState& state) { return state.dataFolder.parent_path(); }

void WriteLauncherSwitches(ServerState& state, const GeneralSettingsChange& change) {
    qv::platform::IniRegistry registry(qv::platform::IniRegistry::PathIn(InstallationRoot(state)));
    for (auto [name, on] : {std::pair{"startwithconsole", change.startWithConsole}, {"trey", change.trayIcon}})
        if (auto written = registry.WriteInt(kServiceKey, name, on ? 1 : 0); !written)
            state.log.Write(" Параметр " + std::string(name) + " не записан: " + written.error().message);
}

void ChangeServiceStart(ServerState& state, bool automatic) {
    if (auto changed = state.serviceControl->SetAutostart(automatic); !changed)
        state.log.Write(" Тип запуска QVService не изменён: " + changed.error().message);
    qv::platform::IniRegistry registry(qv::platform::IniRegistry::PathIn(InstallationRoot(state)));
    const std::string launcher =
        (InstallationRoot(state) / qv::kServiceFolderName / kLauncherProgram).string() + " /avto";
    auto run = automatic ? registry.WriteString(kRunKey, kLauncherValue, launcher)
                         : registry.DeleteValue(kRunKey, kLauncherValue);
    if (!run) state.log.Write(" Автозапуск QVLauncher не изменён: " + run.error().message);
}

// The key byte of a ZS recorder (9th DeviceId character 'S') or else of a ZM
// recorder; nothing when the DeviceId is too short, the file is missing or
// holds no such recorder.
void WriteSyncKey(ServerState& state, const std::string& deviceId, bool byExtension) {
    if (deviceId.size() < 9) return;
    const qv::SlotFileKind kind = deviceId[8] == 'S' ? qv::SlotFileKind::ZS : qv::SlotFileKind::ZM;
    auto file = qv::DeviceSlotFile::Open(state.dataFolder, kind, qv::DeviceSlotFile::Access::Update);
    if (!file) return;
    auto slot = file->FindSlot(deviceId);
    if (!slot || !*slot) return;
    if (auto written = file->WriteByte(**slot, qv::SlotField::ExtensionLines, 0, byExtension ? '+' : '-'); !written)
        state.log.Write(" Ключ синхронизации " + deviceId + " не записан: " + written.error().message);
}

}  // namespace

qv::Status SaveGeneralSettings(RequestContext& request) {
    std::array<std::string, kGeneralSettingsFieldCount> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto field = qv::ReadField(request.connection, GeneralSettingsFieldWidths()[i]);
        if (!field) return tl::unexpected(field.error());
        fields[i] = std::move(*field);
    }
    auto change = ParseGeneralSettings(fields);
    if (!change) {
        request.state.log.Write(" Пользователь " + request.user + " (" + request.peer +
                                "): общие настройки не сохранены: " + change.error().message);
        return {};
    }

    ServerState& state = request.state;
    std::lock_guard saving(SaveMutex());
    WriteLauncherSwitches(state, *change);

    std::int32_t oldSource = 0;
    std::optional<bool> serviceStart;  // set when the start type is to change
    {
        std::lock_guard lock(state.serverDataLock);
        oldSource = state.settings.numberSource;
        ApplyGeneralSettings(*change, state.settings);
        state.sql = change->sql;
        (void)SaveSqlServerSettings(state);
        (void)SaveSettings(state);
        if (!state.serviceAutostart && change->serviceAutostart == "1") serviceStart = true;
        if (state.serviceAutostart && change->serviceAutostart == "0") serviceStart = false;
        if (serviceStart) state.serviceAutostart = *serviceStart;
    }

    if (oldSource != 3 && change->numberSource == 3) state.cti.Start();
    if (oldSource == 3 && change->numberSource != 3) state.cti.Stop();
    if (serviceStart) ChangeServiceStart(state, *serviceStart);
    if (!change->syncDeviceId.empty()) WriteSyncKey(state, change->syncDeviceId, change->syncByExtension);
    return {};
}

}  // namespace qvhttp
