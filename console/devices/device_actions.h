// The device page's parameter actions bound to the window: the page host
// (rights, language texts, message and error boxes, the exchange flag) and
// the request client, whose requests run on a thread of their own while the
// GUI thread turns a local event loop with the page disabled, so the window
// keeps painting and the operator cannot start a second action meanwhile.
//
// Wired for now: the ZSX network block's save ("r"), read ("t") and reset
// ("u"), the unlock of its read-only MAC edit by double-clicks, and the ZS
// and ZSX idle values' detect ("a") and save ("s"), and a ZWN block's save
// ("u"), read ("x") and reset ("И"); the parameters panels of ZKX, ZM4 and
// Z1W recorders (panel_actions.cpp): their toggles ("a"), save ("d"), read
// ("f") and reset ("e"), the unlock of their MAC edits, and a ZM4's
// announcement rows ("+" picks a "*.wav" file, "-" empties the row,
// "СОХРАНИТЬ СООБЩЕНИЯ" sends all eight).
//
// Everything here runs on the GUI thread except the request itself.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "console/devices/device_blocks.h"
#include "console/devices/params/device_requests.h"
#include "console/devices/params/page_host.h"
#include "console/devices/params/param_panels.h"
#include "platform/clock/clock.h"

class QWidget;

namespace qvconsole {

struct UserRights;

// Runs each exchange of a TcpRequestClient on a worker thread; meanwhile
// `page` is disabled and the calling (GUI) thread keeps handling events.
class PageRequestClient final : public devices::RequestClient {
public:
    // `starting` runs on the GUI thread before each exchange.
    PageRequestClient(const std::string& host, std::uint16_t port, QWidget* page, std::function<void()> starting);
    qv::Result<std::string> Exchange(std::string_view request, std::size_t replyBytes,
                                     devices::milliseconds readTimeout) override;

private:
    const std::string& host_;
    std::uint16_t port_;
    QWidget* page_;
    std::function<void()> starting_;
};

class DeviceActions : public QObject, public devices::PageHost {
    Q_OBJECT
public:
    // `busy` is the page's flag that holds pushed states back; `exchangeEnded`
    // runs after every action (the held states are applied then).
    // `lineNames` gives the names of a recorder's rows in the line table.
    using LineNames = std::function<std::vector<std::string>(const std::string& deviceId)>;
    DeviceActions(QWidget* page, TextRegistry& texts, const UserRights& rights, const std::string& host,
                  std::uint16_t port, std::atomic<bool>& busy, std::function<void()> exchangeEnded,
                  qv::platform::Clock& clock, LineNames lineNames);

    // Connects the action buttons of a freshly built block.
    void Wire(const DeviceBlocks::Block& block);

    // The file dialog of the announcement rows' "+" (tests put their own).
    using PickFile = std::function<std::optional<std::string>()>;
    void SetFilePicker(PickFile pick) { pickFile_ = std::move(pick); }

    bool MayChangeSettings() const override;
    std::string Text(std::size_t n) const override;
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool Confirm(const std::string& message, const std::string& caption) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class UsbAction { Save, Read, Reset };
    void RunZsx(const DeviceBlocks::Block& block, UsbAction action);
    void RunZwn(const DeviceBlocks::Block& block, UsbAction action);
    void RunUsb(const std::string& id, const UsbControls& controls, devices::UsbKind kind, UsbAction action);
    void RunNetwork(const std::string& id, const NetworkRowControls& controls, devices::NetworkKind kind,
                    UsbAction action);
    // The parameters panels (panel_actions.cpp).
    void WirePanel(const DeviceBlocks::Block& block);
    void TogglePanelOf(const std::string& id, bool z1w);
    void BrowseAnnouncement(const AnnouncementControls& rows, char letter);
    void ClearAnnouncement(const AnnouncementControls& rows, char letter);
    void SaveAnnouncements(const std::string& id, const AnnouncementControls& rows);
    enum class IdleAction { Detect, Save };
    void RunIdle(const DeviceBlocks::Block& block, IdleAction action);
    // Runs `action` unless another one is under way, then ends the exchange.
    void Run(const std::function<void()>& action);
    void Ended();

    QWidget* page_;
    TextRegistry& texts_;
    const UserRights& rights_;
    std::atomic<bool>& busy_;
    std::function<void()> exchangeEnded_;
    PageRequestClient client_;
    devices::DeviceRequests requests_;
    devices::MacUnlock macUnlock_;
    LineNames lineNames_;
    PickFile pickFile_;
    // The toggled panels in placing order: ZM4 and ZKX panels, and Z1W panels.
    struct TogglePanelEntry {
        std::string id;
        bool zm4 = false;
        QPointer<QWidget> frame;
    };
    std::vector<TogglePanelEntry> usbPanels_, z1wPanels_;
    bool running_ = false;
};

// The edit texts of a ZSX network block or a ZKX or ZM4 panel and back.
devices::UsbPanelTexts TextsOf(const UsbControls& n);
void ShowTexts(const UsbControls& n, const devices::UsbPanelTexts& texts);
// The edit texts of a ZWN block's rows or a Z1W panel and back.
devices::NetworkPanelTexts TextsOf(const NetworkRowControls& n);
void ShowTexts(const NetworkRowControls& n, const devices::NetworkPanelTexts& texts);

}  // namespace qvconsole
