// The actions of the ZKX, ZM4 and Z1W parameters panels (DeviceActions):
// the toggles, the save, read and reset buttons over the panel's edits, the
// unlock of the panel's MAC edit and a ZM4's announcement rows.
//
// The handlers keep copies of the panel's control pointers rather than the
// block: the connections go with the buttons when a panel is deleted.
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "console/devices/device_actions.h"
#include "console/devices/params/announcements.h"

namespace qvconsole {

namespace {

// The "+" and "-" letters of entries 1..8, as the announcement rules know them.
constexpr char kBrowseLetters[] = "oprsibcg";
constexpr char kClearLetters[] = "tuxyhljk";

devices::AnnouncementRows RowsOf(const AnnouncementControls& a) {
    devices::AnnouncementRows rows;
    for (std::size_t i = 0; i < rows.paths.size(); ++i) rows.paths[i] = a.paths[i]->text().toStdString();
    for (std::size_t i = 0; i < rows.delays.size(); ++i) rows.delays[i] = a.delays[i]->text().toStdString();
    return rows;
}

void ShowPaths(const AnnouncementControls& a, const devices::AnnouncementRows& rows) {
    for (std::size_t i = 0; i < rows.paths.size(); ++i)
        if (a.paths[i]->text().toStdString() != rows.paths[i]) a.paths[i]->setText(QString::fromStdString(rows.paths[i]));
}

}  // namespace

void DeviceActions::WirePanel(const DeviceBlocks::Block& block) {
    const ParamPanel& panel = *block.panel;
    const std::string id = block.id;
    const bool z1w = block.kind == qv::DeviceKind::Z1W;
    (z1w ? z1wPanels_ : usbPanels_).push_back({id, block.kind == qv::DeviceKind::ZM4, panel.frame});
    connect(block.toggle, &QPushButton::clicked, this, [this, id, z1w] { TogglePanelOf(id, z1w); });

    if (panel.network) {
        const NetworkRowControls rows = *panel.network;
        connect(rows.save, &QPushButton::clicked, this,
                [this, id, rows] { RunNetwork(id, rows, devices::NetworkKind::Z1W, UsbAction::Save); });
        connect(rows.read, &QPushButton::clicked, this,
                [this, id, rows] { RunNetwork(id, rows, devices::NetworkKind::Z1W, UsbAction::Read); });
        connect(rows.reset, &QPushButton::clicked, this,
                [this, id, rows] { RunNetwork(id, rows, devices::NetworkKind::Z1W, UsbAction::Reset); });
        rows.edits[0]->installEventFilter(this);
    }
    if (panel.usb) {
        const UsbControls controls = *panel.usb;
        const auto kind = block.kind == qv::DeviceKind::ZM4 ? devices::UsbKind::ZM4 : devices::UsbKind::ZKX;
        connect(controls.save, &QPushButton::clicked, this,
                [this, id, controls, kind] { RunUsb(id, controls, kind, UsbAction::Save); });
        connect(controls.read, &QPushButton::clicked, this,
                [this, id, controls, kind] { RunUsb(id, controls, kind, UsbAction::Read); });
        connect(controls.reset, &QPushButton::clicked, this,
                [this, id, controls, kind] { RunUsb(id, controls, kind, UsbAction::Reset); });
        controls.mac->installEventFilter(this);
    }
    if (panel.announcements) {
        const AnnouncementControls rows = *panel.announcements;
        for (std::size_t i = 0; i < rows.browse.size(); ++i) {
            connect(rows.browse[i], &QToolButton::clicked, this,
                    [this, rows, letter = kBrowseLetters[i]] { BrowseAnnouncement(rows, letter); });
            connect(rows.clear[i], &QToolButton::clicked, this,
                    [this, rows, letter = kClearLetters[i]] { ClearAnnouncement(rows, letter); });
        }
        connect(rows.save, &QPushButton::clicked, this, [this, id, rows] { SaveAnnouncements(id, rows); });
    }
}

void DeviceActions::TogglePanelOf(const std::string& id, bool z1w) {
    std::vector<TogglePanelEntry>& placed = z1w ? z1wPanels_ : usbPanels_;
    std::erase_if(placed, [](const TogglePanelEntry& e) { return e.frame.isNull(); });
    // The ZM4 panels first, then the ZKX panels, each in placing order.
    std::vector<TogglePanelEntry*> order;
    for (TogglePanelEntry& e : placed)
        if (z1w || e.zm4) order.push_back(&e);
    if (!z1w)
        for (TogglePanelEntry& e : placed)
            if (!e.zm4) order.push_back(&e);
    std::vector<devices::PanelVisibility> panels;
    for (const TogglePanelEntry* e : order) panels.push_back({e->id, !e->frame->isHidden()});
    const auto shown = devices::TogglePanel(*this, panels, id);
    for (std::size_t i = 0; i < order.size(); ++i) order[i]->frame->setVisible(panels[i].visible);
    if (shown) order[*shown]->frame->raise();
}

void DeviceActions::BrowseAnnouncement(const AnnouncementControls& controls, char letter) {
    devices::AnnouncementRows rows = RowsOf(controls);
    const PickFile pick = pickFile_ ? pickFile_ : [this]() -> std::optional<std::string> {
        const QString file = QFileDialog::getOpenFileName(
            page_, QString(), QString(),
            QString::fromUtf8(devices::kAnnouncementFileFilter.data(),
                              static_cast<qsizetype>(devices::kAnnouncementFileFilter.size())));
        if (file.isEmpty()) return std::nullopt;
        return file.toStdString();
    };
    devices::Announcements(*this, requests_).Browse(letter, pick, rows);
    ShowPaths(controls, rows);
}

void DeviceActions::ClearAnnouncement(const AnnouncementControls& controls, char letter) {
    devices::AnnouncementRows rows = RowsOf(controls);
    devices::Announcements(*this, requests_).Clear(letter, rows);
    ShowPaths(controls, rows);
}

void DeviceActions::SaveAnnouncements(const std::string& id, const AnnouncementControls& controls) {
    Run([&] { devices::Announcements(*this, requests_).Save(id, RowsOf(controls)); });
}

}  // namespace qvconsole
