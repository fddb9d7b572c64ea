// A throwaway installation for the console tests against the real QVHttp:
// one user (the administrator) and one present ZS recorder whose 30 lines
// are named "Line 1".."Line 30".
#pragma once

#include <string>

#include "common/device_slot_file.h"
#include "common/settings_data_file.h"
#include "tests/support/install_root.h"

namespace qvconsole::test {

// False when the settings could not be read or written.
inline bool PrepareZsInstallation(const qv::test::InstallRoot& root, const std::string& user,
                                  const std::string& password, const std::string& deviceId) {
    const auto data = root.DataFolder();
    auto settings = qv::ReadSettingsDataFile(data / "data");
    if (!settings) return false;
    settings->users = {{user, password, "", "", 1, 1, 1, 1}};
    if (!qv::WriteSettingsDataFile(data / "data", *settings)) return false;
    std::string zs = qv::NewSlotFileContent(qv::SlotFileKind::ZS);
    zs.replace(3, 1, "+");
    zs.replace(5, 15, deviceId);
    for (int line = 1; line <= 30; ++line)
        zs.replace(27 + 19 * (line - 1), 16, qv::PadSlotText("Line " + std::to_string(line), 16));
    qv::test::WriteFileBytes(data / "ZS", zs);
    return true;
}

}  // namespace qvconsole::test
