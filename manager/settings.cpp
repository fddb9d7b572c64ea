#include "manager/settings.h"

#include <system_error>

#include "platform/fs/file_ops.h"

namespace qvmanager {

namespace {

void LoadSqlServerIni(const fs::path& dataFolder, LoadReport& report) {
    const fs::path file = dataFolder / std::string(qv::kSqlServerIniName);
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        // A new installation has no file yet: create it with the four empty
        // keys; no server name means no SQL Server rows.
        report.settings.sql.serverName.clear();
        static constexpr std::string_view kEmptyIni =
            "servername = \r\nwindows authorization = \r\nuser = \r\npassword = \r\n";
        if (auto written = qv::platform::WriteFileAtomically(file, kEmptyIni, 0600); !written)
            report.problems.push_back(written.error().message);
        return;
    }
    auto ini = qv::ReadSqlServerIni(file);
    if (!ini) {
        // A key missing or the file unreadable: the four values stay.
        report.problems.push_back(ini.error().message);
        return;
    }
    report.settings.sql = *ini;
}

}  // namespace

LoadReport LoadSettingsFiles(const fs::path& dataFolder, const Settings& previous) {
    LoadReport report;
    report.settings = previous;
    LoadSqlServerIni(dataFolder, report);

    const fs::path file = dataFolder / std::string(qv::kSettingsDataFileName);
    std::error_code ec;
    if (!fs::exists(file, ec)) return report;  // nothing changes until the server writes it
    auto data = qv::ReadSettingsDataFile(file);
    if (!data) {
        report.problems.push_back(data.error().message);
        return report;
    }
    report.settings.data = std::move(*data);
    report.settings.dataLoaded = true;
    report.dataRead = true;
    return report;
}

}  // namespace qvmanager
