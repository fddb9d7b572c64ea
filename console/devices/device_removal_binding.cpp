#include "console/devices/device_removal_binding.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "console/devices/line_table_model.h"
#include "console/records/line_table.h"

namespace qvconsole {

DeviceRemovalBinding::DeviceRemovalBinding(Page page, Hooks hooks, ConsoleClient& client, const std::string& host,
                                           QWidget* pageWidget)
    : QObject(pageWidget),
      page_(page),
      hooks_(std::move(hooks)),
      client_(client, host, pageWidget),
      requests_(client_) {}

void DeviceRemovalBinding::Wire(const DeviceBlocks::Block& block) {
    if (!block.remove) return;
    connect(block.remove, &QPushButton::clicked, this, [this, id = block.id] { Remove(id); });
}

devices::DevicePageModel DeviceRemovalBinding::Snapshot() const {
    devices::DevicePageModel m;
    for (const DeviceBlocks::Block& b : page_.blocks.blocks())
        m.blocks.push_back({b.id, b.top, b.picture ? b.picture->height() : devices::LineRowsOf(b.id) * 20 + 1});
    const LineTable& lines = page_.lines;
    for (const LineRow& row : lines.rows()) {
        m.cells.push_back({std::string(), row.name, row.port, row.ext, row.number});
        m.rowDevices.push_back(row.deviceId);
    }
    for (int r = 0; r < lines.size(); ++r)
        if (lines.row(r).enabled) m.enabledRows.push_back(r);
    m.busyRows = lines.busyRows();
    m.nextBlockTop = page_.blocks.nextBlockTop();
    m.listeningRow = lines.listeningRow();
    // The name editor open on a row: the row being edited.
    if (page_.table)
        if (auto* editor = page_.table->findChild<QLineEdit*>("ConfEditor"); editor && editor->isVisible())
            m.editedRow = page_.table->currentIndex().row();
    m.linesPresent = lines.linesPresent();
    return m;
}

bool DeviceRemovalBinding::Remove(const std::string& deviceId) {
    // A second click while the question or q is out does nothing.
    if (running_) return false;
    running_ = true;
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{running_};

    devices::DeviceRemoval removal(page_.host, requests_);
    devices::DevicePageModel model;
    const auto step = removal.Remove(deviceId, model,
                                     {hooks_.sendPendingNames, hooks_.stopListening, [this] { return Snapshot(); }});
    if (!step) return false;
    if (step->found) page_.blocks.Release(deviceId, step->blockTop, step->freedHeight);
    LineTable& lines = page_.lines;
    if (step->firstRow >= 0) {
        page_.model.RemoveRows(step->firstRow, step->rowCount, [&] {
            lines.EraseRows(step->firstRow, step->rowCount, model.busyRows);
            lines.SetListeningRow(model.listeningRow);
        });
        if (model.editedRow >= 0 && page_.table)
            page_.table->setCurrentIndex(page_.model.index(model.editedRow, 1));
    }
    if (hooks_.forgetSyncDevice) hooks_.forgetSyncDevice(deviceId);
    if (step->noDevicesLeft) {
        lines.SetLinesPresent(false);
        if (hooks_.noDevicesLeft) hooks_.noDevicesLeft();
    }
    if (hooks_.removed) hooks_.removed(deviceId);
    emit deviceRemoved(QString::fromStdString(deviceId));
    return true;
}

}  // namespace qvconsole
