// DevicePage: what the main window relies on of the device page, which
// shares the window and its line table with it. The main window owns the
// line table data (LineTable) and the state below; a DevicePage shows them
// and builds its recorder panels. Implementations live in console/devices/,
// which links this library, never the reverse.
//
// Every call comes on the main thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "console/records/configuration_dump_reader.h"
#include "console/records/line_table.h"
#include "console/records/push_messages.h"

class QWidget;

namespace qvconsole {

class TextRegistry;

// The rights of the logged-in user, set by the login.
struct UserRights {
    bool administrator = false;  // the first user of the list
    bool settings = false;
    bool listening = false;
    bool deletion = false;
};

// The main window's state the device page reads.
struct DevicePageContext {
    LineTable& lines;
    TextRegistry& texts;
    const UserRights& rights;
    // Set by the page while it exchanges parameters with a recorder; the push
    // listener reads it from its threads and then drops line-table entries.
    std::atomic<bool>& devicePageBusy;
};

class DevicePage {
public:
    virtual ~DevicePage() = default;

    virtual QWidget* widget() = 0;

    // At the start of every login intake, before the lines are read: the
    // panels of an earlier intake go.
    virtual void CreateDeviceControlPools() = 0;
    // Once per new DeviceId of the line list, after its rows were added to
    // the line table: the recorder's panel, enabled as `enabled` and the
    // rights say.
    virtual void BuildDevicePanels(const std::string& deviceId, bool enabled, bool recorderFlag) = 0;
    // The line list was empty.
    virtual void ShowNoDevicesPicture() = 0;
    // Sections 8 to 12 of the dump: the recorders' settings into their panels
    // (a recorder without a panel is skipped).
    virtual void ApplyRecorderSettings(const ConfigurationDump& dump) = 0;
    // A recorder's state from a LineTablePush; nothing while DevicePageBusy.
    virtual void UpdateDeviceState(const DeviceStateEvent& state) = 0;
    // A DevicePush: the recorder's settings panel, found by its DeviceId.
    virtual void ApplyDeviceSearchResult(const DeviceSearchEvent& result) = 0;
    // Rows of the line table changed (cells or busy marks): repaint them.
    virtual void RowsChanged(const std::vector<int>& rows) = 0;
    // The whole line table changed (a login).
    virtual void Reload() = 0;
    // Every left-menu action hides the recorders' settings panels first.
    virtual void HideSettingsPanels() = 0;
};

}  // namespace qvconsole
