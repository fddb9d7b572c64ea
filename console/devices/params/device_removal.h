// Removing a recorder from the device page ("УДАЛИТЬ"): after the question
// (texts 135 and 136) the line names still waiting to be sent go first, then
// the server is told to forget the recorder (q), then the page's bookkeeping
// closes the gap the recorder leaves:
//   - its block goes; every block below it moves up by the block's height
//     (the picture's height less 1: 20 px per line row);
//   - its rows leave the line table and the rows below move up; the enabled
//     and busy marks, the listened row and the row being edited follow their
//     rows; a mark of a removed row goes, and a removed listened row stops
//     listening;
//   - it leaves the synchronisation device list;
//   - NextBlockTop moves up by the freed height; with no recorder left the
//     page shows the no-recorders picture and LinesPresent is cleared.
// A failed q ends the removal with the general error box, page unchanged.
//
// How: DevicePageModel is the page's state as plain data; RemoveFromPage is
// the pure step, and its result tells the page which controls to hide and
// how far the others move (every control whose top is below the removed
// block's top moves up by the freed height).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/devices/params/device_requests.h"
#include "console/devices/params/page_host.h"

namespace qvconsole::devices {

inline constexpr int kLineRowHeight = 20;

// Line rows of a recorder kind by the DeviceId's letter at position 9: S 30,
// M 4, K 8, W 40, 1 1; 0 for any other text.
int LineRowsOf(std::string_view deviceId);

struct DeviceBlock {
    std::string deviceId;
    int top = 0;            // the recorder picture's top
    int pictureHeight = 0;  // 20 px per line row plus 1
};

struct DevicePageModel {
    std::vector<DeviceBlock> blocks;
    std::vector<std::array<std::string, 5>> cells;  // the line table Conf
    std::vector<std::string> rowDevices;            // ConfRowDevices, parallel to cells
    std::vector<int> enabledRows;                   // EnabledLineRows
    std::vector<int> busyRows;                      // BusyLineRows
    std::vector<std::pair<std::string, int>> syncDevices;  // synchronisation list, DeviceId and flag
    int nextBlockTop = -1;                          // NextBlockTop
    int listeningRow = -1;                          // ListeningRow
    int editedRow = -1;                             // EditedRow
    bool linesPresent = false;                      // LinesPresent
};

struct RemovalStep {
    bool found = false;        // the recorder had a block
    int blockTop = 0;          // T
    int freedHeight = 0;       // F
    int firstRow = -1;         // its first line row, -1 when it had none
    int rowCount = 0;          // N
    bool stopListening = false;  // its row was the listened one
    bool noDevicesLeft = false;  // show the no-recorders picture
};

RemovalStep RemoveFromPage(DevicePageModel& page, std::string_view deviceId);

class DeviceRemoval {
public:
    struct Hooks {
        std::function<void()> sendPendingNames;  // line names edited and not yet sent
        std::function<void()> stopListening;     // ends the live listening
        // Reads the page anew once q is through (it may have changed while
        // the question and the request were out); unset: `page` as given.
        std::function<DevicePageModel()> readPage;
    };

    DeviceRemoval(PageHost& host, DeviceRequests& requests) : host_(host), requests_(requests) {}

    // DeviceDeleteClick. Nothing when the user may not, answers No, or q fails.
    std::optional<RemovalStep> Remove(std::string_view deviceId, DevicePageModel& page, const Hooks& hooks);

private:
    PageHost& host_;
    DeviceRequests& requests_;
};

}  // namespace qvconsole::devices
