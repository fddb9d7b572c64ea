// DevicePage: what the main window relies on of the device page, which
// shares the window and its line table with it. The main window owns the
// line table data (LineTable) and the state below; a DevicePage shows them
// and builds its recorder panels. Implementations live in console/devices/,
// which links this library, never the reverse.
//
// Every call comes on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "console/records/configuration_dump_reader.h"
#include "console/records/line_table.h"
#include "console/records/push_messages.h"

class QWidget;

namespace qvconsole {

class ConsoleClient;
class ProgressWindow;
class TextRegistry;

// The live player that plays the ListenAudioPush stream of a listened line.
// The device page starts it before it asks the server for a line and stops
// it (dropping what is queued) before it asks the server to stop, so a
// failed stop request never leaves audio playing.
class LivePlayer {
public:
    virtual ~LivePlayer() = default;
    // `eightBitMono`: a ZM or ZM4 line (8-bit mono PCM), else A-law stereo.
    virtual void Begin(bool eightBitMono) = 0;
    virtual void End() = 0;
};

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
    // Set by the page while it exchanges parameters with a recorder
    // (ParamExchangeFlag); meanwhile the pushed device states wait.
    std::atomic<bool>& devicePageBusy;
    // Every device-page request goes through the window's client to the
    // server chosen at the login.
    ConsoleClient& client;
    const std::string& serverHost;
    // The console's log.
    std::function<void(const std::string&)> log;
    // A recorder first seen in a push got its block: it joins the
    // synchronisation device list of the general settings (flag 0).
    std::function<void(const std::string& deviceId)> recorderJoined;
    // A recorder removed from the page leaves the synchronisation device list.
    std::function<void(const std::string& deviceId)> forgetSyncDevice;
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
    // A recorder's state from a LineTablePush. While devicePageBusy is set
    // the latest state of each recorder waits and is applied once it clears.
    virtual void UpdateDeviceState(const DeviceStateEvent& state) = 0;
    // A DevicePush: the recorder's settings panel, found by its DeviceId.
    virtual void ApplyDeviceSearchResult(const DeviceSearchEvent& result) = 0;
    // Rows of the line table changed (cells or busy marks): repaint them.
    virtual void RowsChanged(const std::vector<int>& rows) = 0;
    // The whole line table changed (a login).
    virtual void Reload() = 0;
    // Every left-menu action hides the recorders' settings panels first.
    virtual void HideSettingsPanels() = 0;
    // "ПОИСК ZWN-K УСТРОЙСТВ": asks the server to search the network and
    // shows `window` for the wait.
    virtual void SearchNetworkRecorders(ProgressWindow& window) = 0;
    // The player that plays a listened line; none: listening asks the server
    // alone.
    virtual void SetLivePlayer(LivePlayer* player) = 0;
};

}  // namespace qvconsole
