#include "console/devices/device_actions.h"

#include <optional>
#include <thread>

#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "console/devices/params/idle_values.h"
#include "console/records/console_client.h"
#include "console/records/device_page.h"
#include "console/records/message_box.h"
#include "console/records/text_registry.h"

namespace qvconsole {

PageRequestClient::PageRequestClient(const std::string& host, std::uint16_t port, QWidget* page,
                                     std::function<void()> starting)
    : host_(host), port_(port), page_(page), starting_(std::move(starting)) {}

qv::Result<std::string> PageRequestClient::Exchange(std::string_view request, std::size_t replyBytes,
                                                    devices::milliseconds readTimeout) {
    if (starting_) starting_();
    std::optional<qv::Result<std::string>> outcome;
    QEventLoop loop;
    QPointer<QWidget> page(page_);
    const bool wasEnabled = page_->isEnabled();
    page_->setEnabled(false);
    {
        // The worker posts its end back to this thread; the loop ends with it.
        std::jthread worker([&, host = host_, bytes = std::string(request)] {
            devices::TcpRequestClient client(host, port_);
            auto result = client.Exchange(bytes, replyBytes, readTimeout);
            QMetaObject::invokeMethod(&loop, [&, result = std::move(result)]() mutable {
                outcome = std::move(result);
                loop.quit();
            }, Qt::QueuedConnection);
        });
        loop.exec();
    }
    if (page) page->setEnabled(wasEnabled);
    return std::move(*outcome);
}

DeviceActions::DeviceActions(QWidget* page, TextRegistry& texts, const UserRights& rights, const std::string& host,
                             std::uint16_t port, std::atomic<bool>& busy, std::function<void()> exchangeEnded,
                             qv::platform::Clock& clock, LineNames lineNames)
    : QObject(page),
      page_(page),
      texts_(texts),
      rights_(rights),
      busy_(busy),
      exchangeEnded_(std::move(exchangeEnded)),
      // The page's flag follows the exchange flag the action set: pushed
      // states wait only while a parameter exchange runs.
      client_(host, port, page, [this] { busy_ = ParamExchangeFlag.load(); }),
      requests_(client_),
      macUnlock_(clock),
      lineNames_(std::move(lineNames)) {}

bool DeviceActions::MayChangeSettings() const { return rights_.administrator || rights_.settings; }

std::string DeviceActions::Text(std::size_t n) const { return texts_.Text(n).toStdString(); }

void DeviceActions::ShowMessage(const std::string& text) { qvconsole::ShowMessage(page_, QString::fromStdString(text)); }

void DeviceActions::ShowError(const std::string& text) {
    QMessageBox* box = qvconsole::ShowMessage(page_, QString::fromStdString(text));
    box->setIcon(QMessageBox::Critical);
}

bool DeviceActions::Confirm(const std::string& message, const std::string& caption) {
    return QMessageBox::question(page_, QString::fromStdString(caption), QString::fromStdString(message),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

devices::UsbPanelTexts TextsOf(const DeviceBlocks::Block::Network& n) {
    devices::UsbPanelTexts t;
    t.mac = n.mac->text().toStdString();
    t.ipv4 = n.ipv4->text().toStdString();
    t.receiverMac = n.receiverMac->text().toStdString();
    t.receiverIpv4 = n.receiverIpv4->text().toStdString();
    t.srcPort = n.srcPort->text().toStdString();
    t.dstPort = n.dstPort->text().toStdString();
    t.modeIndex = n.mode->currentIndex();
    if (n.line1) t.line1 = n.line1->currentIndex();
    if (n.line2) t.line2 = n.line2->currentIndex();
    return t;
}

void ShowTexts(const DeviceBlocks::Block::Network& n, const devices::UsbPanelTexts& t) {
    auto set = [](QLineEdit* e, const std::string& text) {
        if (e->text().toStdString() != text) e->setText(QString::fromStdString(text));
    };
    set(n.mac, t.mac);
    set(n.ipv4, t.ipv4);
    set(n.receiverMac, t.receiverMac);
    set(n.receiverIpv4, t.receiverIpv4);
    set(n.srcPort, t.srcPort);
    set(n.dstPort, t.dstPort);
    n.mode->setCurrentIndex(t.modeIndex);
    if (n.line1) n.line1->setCurrentIndex(t.line1);
    if (n.line2) n.line2->setCurrentIndex(t.line2);
}

namespace {
// The edits of NetworkRows in the order of NetworkPanelTexts' fields.
std::array<std::string*, 15> FieldsOf(devices::NetworkPanelTexts& t) {
    return {&t.mac,      &t.ipv4,     &t.receiverMac, &t.receiverIpv4, &t.ports[0], &t.ports[1], &t.ports[2], &t.ports[3],
            &t.ports[4], &t.ports[5], &t.ports[6],    &t.ports[7],     &t.srcPort,  &t.dstPort,  &t.maxLength};
}
}  // namespace

devices::NetworkPanelTexts TextsOf(const DeviceBlocks::Block::NetworkRows& n) {
    devices::NetworkPanelTexts t;
    const auto fields = FieldsOf(t);
    for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = n.edits[i]->text().toStdString();
    if (n.mode) t.modeIndex = n.mode->currentIndex();
    return t;
}

void ShowTexts(const DeviceBlocks::Block::NetworkRows& n, const devices::NetworkPanelTexts& texts) {
    devices::NetworkPanelTexts t = texts;
    const auto fields = FieldsOf(t);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (n.edits[i]->text().toStdString() != *fields[i]) n.edits[i]->setText(QString::fromStdString(*fields[i]));
    if (n.mode) n.mode->setCurrentIndex(t.modeIndex);
}

void DeviceActions::Wire(const DeviceBlocks::Block& block) {
    const DeviceBlocks::Block* b = &block;
    if (block.detect) {
        connect(block.detect, &QPushButton::clicked, this, [this, b] { RunIdle(*b, IdleAction::Detect); });
        connect(block.saveIdle, &QPushButton::clicked, this, [this, b] { RunIdle(*b, IdleAction::Save); });
    }
    if (block.zwn) {
        connect(block.zwn->save, &QPushButton::clicked, this, [this, b] { RunZwn(*b, UsbAction::Save); });
        connect(block.zwn->read, &QPushButton::clicked, this, [this, b] { RunZwn(*b, UsbAction::Read); });
        connect(block.zwn->reset, &QPushButton::clicked, this, [this, b] { RunZwn(*b, UsbAction::Reset); });
        block.zwn->edits[0]->installEventFilter(this);
    }
    if (block.panel) WirePanel(block);
    if (!block.zsx) return;
    connect(block.zsx->save, &QPushButton::clicked, this, [this, b] { RunZsx(*b, UsbAction::Save); });
    connect(block.zsx->read, &QPushButton::clicked, this, [this, b] { RunZsx(*b, UsbAction::Read); });
    connect(block.zsx->reset, &QPushButton::clicked, this, [this, b] { RunZsx(*b, UsbAction::Reset); });
    block.zsx->mac->installEventFilter(this);
}

bool DeviceActions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick)
        if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && macUnlock_.DoubleClick()) edit->setReadOnly(false);
    return QObject::eventFilter(watched, event);
}

void DeviceActions::Run(const std::function<void()>& action) {
    // The page is disabled while a request runs, but a queued click could
    // still arrive from the loop that waits for it.
    if (running_) return;
    running_ = true;
    {
        // The page's flag drops with the action, however it ended.
        struct Mirror {
            DeviceActions& a;
            ~Mirror() {
                a.busy_ = false;
                a.running_ = false;
            }
        } mirror{*this};
        action();
    }
    Ended();
}

void DeviceActions::RunZsx(const DeviceBlocks::Block& block, UsbAction action) {
    RunUsb(block.id, *block.zsx, devices::UsbKind::ZSX, action);
}

void DeviceActions::RunUsb(const std::string& id, const UsbControls& controls, devices::UsbKind kind,
                           UsbAction action) {
    Run([&] {
        devices::UsbPanelTexts texts = TextsOf(controls);
        devices::UsbParamPanel panel(*this, requests_, kind);
        switch (action) {
        case UsbAction::Save: panel.Save(id, texts); break;
        case UsbAction::Read: panel.Read(id, texts); break;
        case UsbAction::Reset: panel.Reset(id, texts); break;
        }
        if (action != UsbAction::Save) ShowTexts(controls, texts);
    });
}

void DeviceActions::RunZwn(const DeviceBlocks::Block& block, UsbAction action) {
    RunNetwork(block.id, *block.zwn, devices::NetworkKind::ZWN, action);
}

void DeviceActions::RunNetwork(const std::string& id, const NetworkRowControls& controls, devices::NetworkKind kind,
                               UsbAction action) {
    Run([&] {
        devices::NetworkPanelTexts texts = TextsOf(controls);
        devices::NetworkParamPanel panel(*this, requests_, kind);
        switch (action) {
        case UsbAction::Save: panel.Save(id, texts); break;
        case UsbAction::Read: panel.Read(id, texts); break;
        case UsbAction::Reset: panel.Reset(id, texts); break;
        }
        if (action != UsbAction::Save) ShowTexts(controls, texts);
    });
}

void DeviceActions::RunIdle(const DeviceBlocks::Block& block, IdleAction action) {
    Run([&] {
        devices::IdleValueTexts texts{block.idle1->text().toStdString(), block.idle2->text().toStdString()};
        devices::IdleValues idle(*this, requests_);
        if (action == IdleAction::Save) {
            idle.Save(block.id, texts);
            return;
        }
        const std::vector<std::string> names = lineNames_ ? lineNames_(block.id) : std::vector<std::string>();
        idle.Detect(block.id, names, texts);
        block.idle1->setText(QString::fromStdString(texts.first));
        block.idle2->setText(QString::fromStdString(texts.second));
    });
}

void DeviceActions::Ended() {
    if (exchangeEnded_) exchangeEnded_();
}

}  // namespace qvconsole
