#include "server/console/settings_store.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "common/audio/codec_registry.h"
#include "common/password.h"
#include "platform/fs/file_ops.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

// A format written without lookup keeps its 18 bytes and no extra bytes.
qv::TargetFormat WithoutExtra(qv::TargetFormat f) {
    f.extra.clear();
    return f;
}

qv::TargetFormat ForSave(const qv::TargetFormat& held, std::uint16_t plainTag, const qv::audio::WaveFormat& source) {
    if (held.formatTag == plainTag) return WithoutExtra(held);
    if (auto full = qv::audio::FindConvertibleFormat(source, held))
        return qv::TargetFormat{*full, static_cast<std::uint16_t>(full->extra.size())};
    return held;
}

}  // namespace

qv::TargetFormat ZmFormatForSave(const qv::TargetFormat& held) {
    return ForSave(held, qv::audio::kTagPcm, qv::audio::PcmFormat(1, 8));
}

qv::TargetFormat OtherFormatForSave(const qv::TargetFormat& held) {
    return ForSave(held, qv::audio::kTagAlaw, qv::audio::PcmFormat(2, 16));
}

namespace {

// Takes `data` when it decodes whole; with `onlyChanged`, only when its bytes
// differ from those the server last read or wrote. The number source before
// and after, when the file was taken.
std::optional<std::pair<std::int32_t, std::int32_t>> TakeSettingsFile(ServerState& state, bool onlyChanged) {
    const std::filesystem::path file = state.DataFile(qv::kSettingsDataFileName);
    std::lock_guard lock(state.serverDataLock);
    std::error_code ec;
    std::string bytes;
    const bool exists = std::filesystem::exists(file, ec);
    if (exists) {
        auto read = qv::platform::ReadWholeFile(file);
        if (!read) {
            state.log.Write(" Файл настроек не прочитан, настройки прежние: " + read.error().message);
            return std::nullopt;
        }
        bytes = std::move(*read);
    } else if (onlyChanged) {
        return std::nullopt;
    }
    if (onlyChanged && bytes == state.settingsBytes) return std::nullopt;
    auto loaded = exists ? qv::DecodeSettingsData(bytes) : qv::Result<qv::SettingsData>(qv::SettingsData{});
    if (!loaded) {
        state.log.Write(" Файл настроек не принят, настройки прежние: " + loaded.error().message);
        return std::nullopt;
    }
    const std::int32_t before = state.settings.numberSource;
    state.settings = std::move(*loaded);
    state.settingsBytes = std::move(bytes);
    return std::make_pair(before, state.settings.numberSource);
}

}  // namespace

void LoadSettings(ServerState& state) { (void)TakeSettingsFile(state, false); }

void ReloadSettings(ServerState& state) {
    const auto sources = TakeSettingsFile(state, true);
    if (!sources) return;
    state.log.Write(" Файл настроек изменён, настройки перечитаны");
    const auto [before, after] = *sources;
    if (before != 3 && after == 3) state.cti.Start();
    if (before == 3 && after != 3) state.cti.Stop();
}

qv::Status SaveSettings(ServerState& state) {
    qv::SettingsData& s = state.settings;
    for (qv::UserData& user : s.users) {
        if (!qv::NeedsRehash(user.password)) continue;
        if (auto hash = qv::HashPassword(user.password)) user.password = std::move(*hash);
    }
    qv::SettingsData out = s;
    out.zmTargetFormat = ZmFormatForSave(s.zmTargetFormat);
    out.otherTargetFormat = OtherFormatForSave(s.otherTargetFormat);
    auto written = qv::WriteSettingsDataFile(state.DataFile(qv::kSettingsDataFileName), out);
    if (!written) state.log.Write(" Файл настроек не записан: " + written.error().message);
    // The server's own write is not a change to take again.
    else state.settingsBytes = qv::EncodeSettingsData(out);
    return written;
}

void LoadSqlServerSettings(ServerState& state) {
    const std::filesystem::path file = state.DataFile(qv::kSqlServerIniName);
    auto sql = qv::ReadSqlServerIni(file);
    std::lock_guard lock(state.serverDataLock);
    if (!sql) {
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) state.log.Write(" Настройки SQL Server не приняты: " + sql.error().message);
        state.sql = {};
        return;
    }
    // Held in the clear in memory: the login sends it to the consoles that
    // may see it, and the channel names are entered with it.
    auto clear = qv::RevealSqlPassword(sql->password, state.dataFolder.parent_path());
    if (!clear) {
        state.log.Write(" Пароль SQL Server не восстановлен: " + clear.error().message);
        sql->password.clear();
    } else {
        sql->password = std::move(*clear);
    }
    state.sql = std::move(*sql);
}

qv::Status SaveSqlServerSettings(ServerState& state) {
    auto key = qv::CreateSqlPasswordKey(state.dataFolder.parent_path());
    qv::Status written = key ? qv::WriteProtectedSqlServerIni(state.DataFile(qv::kSqlServerIniName), state.sql, *key)
                             : qv::Status(tl::unexpected(key.error()));
    if (!written) state.log.Write(" Настройки SQL Server не записаны: " + written.error().message);
    return written;
}

}  // namespace qvhttp
