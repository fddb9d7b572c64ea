// The delete button of a recorder's block ("УДАЛИТЬ", letter n) bound to the
// page: the question (texts 135 and 136), the line names still waiting to be
// sent, then q through the console's ordered request queue (so the names
// reach the server first), then the page closes the gap:
//   - the block's controls go and every block below moves up by the freed
//     height (20 px per line row);
//   - its rows leave the line table; the rows below, their busy marks, the
//     listened row and the row being edited move up with them; a removed
//     listened row stops listening first;
//   - the recorder leaves the synchronisation device list;
//   - with no recorder left the no-recorders picture shows and LinesPresent
//     is cleared.
// The bookkeeping itself is RemoveFromPage's (params/device_removal.h); this
// unit reads the page into its model and writes the result back onto the
// widgets. A Z1W's own delete button in its settings panel calls Remove too.
//
// Everything runs on the GUI thread; the page is disabled while q is out.
#pragma once

#include <functional>
#include <string>

#include <QObject>

#include "console/devices/device_blocks.h"
#include "console/devices/params/device_removal.h"
#include "console/devices/queued_request_client.h"

class QTableView;

namespace qvconsole {

class LineTable;
class LineTableModel;

class DeviceRemovalBinding : public QObject {
    Q_OBJECT
public:
    struct Page {
        LineTable& lines;
        DeviceBlocks& blocks;
        LineTableModel& model;
        QTableView* table;
        devices::PageHost& host;
    };
    struct Hooks {
        std::function<void()> sendPendingNames;   // typed names not sent yet
        std::function<void()> stopListening;      // the listened row is going
        std::function<void()> noDevicesLeft;      // show the no-recorders picture
        std::function<void(const std::string&)> forgetSyncDevice;
        std::function<void(const std::string&)> removed;  // after the page changed
    };

    DeviceRemovalBinding(Page page, Hooks hooks, ConsoleClient& client, const std::string& host, QWidget* pageWidget);

    // Connects the block's delete button.
    void Wire(const DeviceBlocks::Block& block);
    // DeviceDeleteClick for `deviceId`; true when the recorder was removed.
    bool Remove(const std::string& deviceId);

signals:
    void deviceRemoved(const QString& deviceId);

private:
    devices::DevicePageModel Snapshot() const;

    Page page_;
    Hooks hooks_;
    QueuedRequestClient client_;
    devices::DeviceRequests requests_;
    bool running_ = false;
};

}  // namespace qvconsole
