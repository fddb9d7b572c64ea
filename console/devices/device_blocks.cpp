#include "console/devices/device_blocks.h"

#include <algorithm>
#include <set>
#include <utility>

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include "console/devices/usb_panels.h"
#include "console/devices/z1w_panel.h"
#include "console/records/configuration_dump_reader.h"
#include "console/records/text_registry.h"

namespace qvconsole {

namespace {

// Language texts of the blocks.
constexpr std::size_t kTitleText = 23, kDisconnectedText = 24, kConnectedText = 25, kSyncCaptionText = 26,
                      kSyncYesText = 27, kSyncNoText = 28, kMsk1Text = 29, kMsk2Text = 30, kDetectText = 31,
                      kSaveIdleText = 32, kDataText = 33, kDeleteText = 34;
constexpr int kPictureWidth = 242, kFontPoints = kPageFontPoints;

bool IsZs(qv::DeviceKind k) { return k == qv::DeviceKind::ZS || k == qv::DeviceKind::ZSX; }

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The recorder's picture: a front panel outline with the kind's name, drawn
// so that no file can be missing.
QPixmap DrawPicture(qv::DeviceKind kind, int height) {
    QPixmap pixmap(kPictureWidth, height);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setPen(QPen(QColor(127, 157, 185), 1));
    p.setBrush(QColor(244, 247, 250));
    p.drawRoundedRect(QRectF(0.5, 0.5, kPictureWidth - 1, height - 1), 4, 4);
    p.setPen(QColor(0, 0, 128));
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    // Inside the corner, clear of the outline and of the state text below it.
    p.drawText(QRect(kPictureWidth - 50, 3, 44, 11), Qt::AlignRight | Qt::AlignVCenter,
               Q(std::string(qv::DeviceKindName(kind))));
    return pixmap;
}

}  // namespace

int LineCountOf(qv::DeviceKind kind) {
    switch (kind) {
    case qv::DeviceKind::ZWN: return 40;
    case qv::DeviceKind::ZS:
    case qv::DeviceKind::ZSX: return 30;
    case qv::DeviceKind::ZM:
    case qv::DeviceKind::ZM4: return 4;
    case qv::DeviceKind::ZK:
    case qv::DeviceKind::ZKX: return 8;
    case qv::DeviceKind::Z1W: return 1;
    }
    return 0;
}

int BlockHeightOf(qv::DeviceKind kind) { return LineCountOf(kind) * 20; }

DeviceBlocks::DeviceBlocks(QWidget* content, TextRegistry& texts, const UserRights& rights)
    : content_(content), texts_(texts), rights_(rights) {}

bool DeviceBlocks::mayChange() const { return rights_.administrator || rights_.settings; }

template <class W>
W* DeviceBlocks::Place(Block& b, W* widget, char32_t letter, int fromRight, int top, int w, int h) {
    if (letter) widget->setObjectName(ControlName(letter, b.id));
    QFont f = widget->font();
    f.setPointSize(kFontPoints);
    widget->setFont(f);
    if (w > 0 && h > 0) widget->resize(w, h);
    else widget->adjustSize();
    widget->move(content_->width() - fromRight, b.top + top);
    widget->show();
    b.placed.emplace_back(widget, fromRight);
    return widget;
}

DeviceBlocks::Block& DeviceBlocks::NewBlock(const qv::DeviceId& id) {
    Block& b = blocks_.emplace_back();
    b.id = id.text;
    b.kind = id.kind;
    b.top = nextBlockTop_;
    return b;
}

void DeviceBlocks::Build(const qv::DeviceId& id, bool connected, bool synchronised) {
    Block& b = NewBlock(id);
    b.connected = connected;
    b.synchronised = synchronised;
    const qv::DeviceKind kind = id.kind;
    const int height = BlockHeightOf(kind);
    const bool zs = IsZs(kind), zwn = kind == qv::DeviceKind::ZWN, z1w = kind == qv::DeviceKind::Z1W;

    b.picture = Place(b, new QLabel(content_), U'z', 259, 0, kPictureWidth, height + 1);
    b.picture->setPixmap(DrawPicture(kind, height + 1));
    b.picture->lower();
    b.title = Place(b, new QLabel(content_), U'b', 244, z1w ? 4 : 13, 0, 0);

    if (zs) {
        b.syncCaption = Place(b, new QLabel(content_), U'j', 244, 32, 88, 22);
        b.syncValue = Place(b, new QLabel(content_), U'k', 154, 32, 60, 22);
        b.msk1 = Place(b, new QLabel(content_), U'c', 244, 52, 38, 18);
        b.msk2 = Place(b, new QLabel(content_), U'd', 244, 72, 38, 18);
        b.idle1 = Place(b, new QLineEdit(content_), U'e', 204, 50, 34, 18);
        b.idle2 = Place(b, new QLineEdit(content_), U'f', 204, 70, 34, 18);
        b.msk1->setBuddy(b.idle1);
        b.msk2->setBuddy(b.idle2);
        b.detect = Place(b, new QPushButton(content_), U'a', 244, 92, 165, 21);
        b.saveIdle = Place(b, new QPushButton(content_), U's', 244, 115, 165, 21);
    }
    if (kind == qv::DeviceKind::ZSX) BuildZsxNetwork(b);
    if (zwn) BuildZwnRows(b);
    if (kind == qv::DeviceKind::ZM4 || kind == qv::DeviceKind::ZKX) {
        const bool zm4 = kind == qv::DeviceKind::ZM4;
        b.toggle = Place(b, new QPushButton("ПАРАМЕТРЫ", content_), U'a', 154, 52, 75, 20);
        ParamPanel& panel = b.panel.emplace(BuildUsbPanel(content_, b.id, zm4));
        Place(b, panel.frame, U'c', zm4 ? 262 : 253 + kPanelInset, 79, zm4 ? 245 : 241 + kPanelInset,
              zm4 ? 700 : 650);
    } else if (z1w) {
        b.toggle = Place(b, new QPushButton("параметры", content_), U'a', 124, 3, 70, 16);
        ParamPanel& panel = b.panel.emplace(BuildZ1wPanel(content_, b.id));
        Place(b, panel.frame, U'c', 253 + kPanelInset, 19, 241 + kPanelInset, 550);
        // A Z1W's delete button is the one in its panel.
        b.remove = panel.remove;
        b.remove->setEnabled(mayChange());
    }
    if (b.toggle) {
        b.toggle->setAccessibleName(b.toggle->text() + " " + Q(b.id.substr(7, 8)));
    }
    if (b.panel) {
        OutlinePanel(b.panel->frame);
        b.panel->frame->hide();
    }
    if (!z1w) {
        const int dataTop = zwn ? 589 : zs ? 145 : 33;
        b.state = Place(b, new QLabel(content_), U'i', 117, 13, 0, 0);
        b.dataCaption = Place(b, new QLabel(content_), U'l', 244, dataTop, 118, 14);
        b.bar = Place(b, new QProgressBar(content_), U'm', 124, dataTop - 4, 85, 18);
        b.bar->setRange(0, 100);
        b.bar->setStyleSheet("QProgressBar { border: 1px solid rgb(127,157,185); background: white; text-align: center; }"
                             "QProgressBar::chunk { background: rgb(0,128,0); }");
        b.remove = Place(b, new QPushButton(content_), U'n', 245, zwn ? 613 : zs ? 165 : 52, 80, 20);
        b.remove->setEnabled(mayChange());
    }
    for (auto& [w, from] : b.placed)
        if (auto* button = qobject_cast<QPushButton*>(w))
            button->setStyleSheet(kPageButtonStyle);
    b.syncYes = synchronised;
    ApplyEnabled(b, 100);
    Block* kept = &b;
    texts_.Join(b.title, [this, kept](const LanguageState&) { Retext(*kept); });
    nextBlockTop_ += height;
}

void DeviceBlocks::BuildZsxNetwork(Block& b) {
    Block::Network& n = b.zsx.emplace();
    auto caption = [&](const char* text, int fromRight, int top) {
        auto* label = Place(b, new QLabel(QString::fromUtf8(text), content_), 0, fromRight, top, 0, 0);
        n.all.push_back(label);
        return label;
    };
    auto edit = [&](QLabel* label, char32_t letter, int fromRight, int top, int width) {
        auto* e = Place(b, new QLineEdit(content_), letter, fromRight, top, width, 18);
        label->setBuddy(e);
        e->setAccessibleName(label->text());
        n.all.push_back(e);
        return e;
    };
    auto combo = [&](QLabel* label, QStringList items, int fromRight, int top, int width) {
        auto* c = Place(b, new QComboBox(content_), 0, fromRight, top, width, 20);
        c->addItems(items);
        c->setCurrentIndex(0);
        label->setBuddy(c);
        c->setAccessibleName(label->text());
        n.all.push_back(c);
        return c;
    };
    auto button = [&](char32_t letter, int top) {
        auto* p = Place(b, new QPushButton(content_), letter, 244, top, 165, 21);
        n.all.push_back(p);
        return p;
    };
    n.mode = combo(caption("Передача данных", 244, 190), {"USB", "Ethernet"}, 244, 205, 165);
    n.mac = edit(caption("MAC-адрес KOLVEN", 244, 230), U'q', 244, 245, 165);
    n.ipv4 = edit(caption("IP KOLVEN", 244, 270), 0, 244, 285, 165);
    n.receiverMac = edit(caption("MAC-адрес получателя данных", 244, 310), 0, 244, 325, 165);
    n.receiverIpv4 = edit(caption("IP получателя данных", 244, 350), 0, 244, 365, 165);
    n.srcPort = edit(caption("Src Port", 244, 390), 0, 244, 405, 80);
    n.dstPort = edit(caption("Dst Port", 159, 390), 0, 159, 405, 80);
    QLabel* lengths = caption("Длина линий E1", 244, 430);
    const QStringList lineItems{QString::fromUtf8("короткая"), QString::fromUtf8("длинная")};
    QLabel* one = caption("1:", 244, 449);
    n.line1 = combo(one, lineItems, 234, 445, 74);
    n.line1->setAccessibleName(lengths->text() + " 1");
    QLabel* two = caption("2:", 160, 449);
    n.line2 = combo(two, lineItems, 150, 445, 74);
    n.line2->setAccessibleName(lengths->text() + " 2");
    // The design's 8-point items are wider here than the room between "1:"
    // and "2:": the selectors' font shrinks (not below 6 points) to fit.
    for (QComboBox* c : {n.line1, n.line2}) {
        QFont f = c->font();
        while (c->fontMetrics().horizontalAdvance(lineItems[0]) > c->width() - 26 && f.pointSize() > 6) {
            f.setPointSize(f.pointSize() - 1);
            c->setFont(f);
        }
    }
    // The MAC edit is read-only until unlocked (three double-clicks).
    n.mac->setReadOnly(true);
    n.save = button(U'r', 475);
    n.read = button(U't', 500);
    n.reset = button(U'u', 525);
    n.save->setText("СОХРАНИТЬ");
    n.read->setText("ОТМЕНА");
    n.reset->setText("СБРОС");
}

void DeviceBlocks::BuildZwnRows(Block& b) {
    Block::NetworkRows& n = b.zwn.emplace();
    struct Row {
        const char* caption;
        char32_t label, edit;
        int fromRight, top, width;
    };
    // In the order of `edits`; every edit stands 15 pixels below its caption.
    static constexpr Row kRows[] = {
        {"MAC-адрес KOLVEN", U'c', U'o', 244, 40, 165},
        {"IP KOLVEN", U'e', U'q', 244, 82, 165},
        {"MAC-адрес получателя данных", U'f', U'r', 244, 124, 165},
        {"IP получателя данных", U'g', U's', 244, 166, 165},
        {"Port1", U'а', U'б', 244, 208, 80},
        {"Port2", U'д', U'е', 159, 208, 80},
        {"Port3", U'и', U'к', 244, 250, 80},
        {"Port4", U'н', U'о', 159, 250, 80},
        {"Port5", U'с', U'т', 244, 292, 80},
        {"Port6", U'х', U'ц', 159, 292, 80},
        {"Port7", U'й', U'э', 244, 334, 80},
        {"Port8", U'А', U'Б', 159, 334, 80},
        {"Src Port", U'Д', U'Е', 244, 376, 80},
        {"Dst Port", U'В', U'Г', 159, 376, 80},
        {"Максимальная длина", U'Ж', U'З', 244, 418, 165},
    };
    // Edit index of each row: MAC, IP, receiver MAC, receiver IP, Port1..8, Src, Dst, maximum length.
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& r = kRows[i];
        auto* label = Place(b, new QLabel(QString::fromUtf8(r.caption), content_), r.label, r.fromRight, r.top, 0, 0);
        auto* edit = Place(b, new QLineEdit(content_), r.edit, r.fromRight, r.top + 15, r.width, 18);
        label->setBuddy(edit);
        edit->setAccessibleName(label->text());
        n.edits[i] = edit;
        n.fields.push_back(label);
        n.fields.push_back(edit);
    }
    // The MAC edit is read-only until unlocked (three double-clicks).
    n.edits[0]->setReadOnly(true);
    auto* modeCaption = Place(b, new QLabel(QString::fromUtf8("Передача данных"), content_), U'h', 244, 458, 0, 0);
    n.mode = Place(b, new QComboBox(content_), U't', 244, 479, 165, 20);
    n.mode->addItems({"USB", "Ethernet"});
    n.mode->setCurrentIndex(0);
    modeCaption->setBuddy(n.mode);
    n.mode->setAccessibleName(modeCaption->text());
    n.fields.push_back(modeCaption);
    n.fields.push_back(n.mode);
    n.save = Place(b, new QPushButton("СОХРАНИТЬ", content_), U'u', 244, 509, 165, 21);
    n.read = Place(b, new QPushButton("ОТМЕНА", content_), U'x', 244, 534, 165, 21);
    n.reset = Place(b, new QPushButton("СБРОС", content_), U'И', 244, 559, 165, 21);
}

DeviceBlocks::Block* DeviceBlocks::Find(const std::string& id) {
    return const_cast<Block*>(std::as_const(*this).find(id));
}

NetworkRowControls* DeviceBlocks::NetworkRowsOf(Block& b) {
    if (b.zwn) return &*b.zwn;
    return b.panel && b.panel->network ? &*b.panel->network : nullptr;
}

void DeviceBlocks::FillZsxNetwork(Block::Network& n, const PortedRecorder& record, int lineLengths, MacFill mac) {
    FillUsbControls(n, record, mac);
    n.line1->setCurrentIndex(lineLengths & 1);
    n.line2->setCurrentIndex((lineLengths >> 1) & 1);
}

void DeviceBlocks::ApplyZwnSettings(const std::string& id, const std::string& mac, const std::string& ipv4,
                                    const std::string& receiverMac, const std::string& receiverIpv4, int mode,
                                    const std::array<std::string, 11>& values) {
    Block* b = Find(id);
    NetworkRowControls* rows = b ? NetworkRowsOf(*b) : nullptr;
    if (rows) FillNetworkRows(*rows, id, mac, ipv4, receiverMac, receiverIpv4, mode, values, MacFill::OwnKeepShort);
}

void DeviceBlocks::ApplyZsxSettings(const std::string& id, const std::string& mac, const std::string& ipv4,
                                    const std::string& receiverMac, const std::string& receiverIpv4,
                                    const std::string& srcPort, const std::string& dstPort, int mode,
                                    int lineLengths) {
    Block* b = Find(id);
    if (!b || !b->zsx) return;
    FillZsxNetwork(*b->zsx, PortedRecorder{{id, mac, ipv4, receiverMac, receiverIpv4}, srcPort, dstPort, mode},
                   lineLengths, MacFill::OwnKeepShort);
}

void DeviceBlocks::ApplyZkxSettings(const PortedRecorder& record) {
    Block* b = Find(record.addresses.deviceId);
    if (b && b->kind == qv::DeviceKind::ZKX) FillUsbControls(*b->panel->usb, record, MacFill::OwnKeepShort);
}

void DeviceBlocks::ApplyZm4Settings(const Zm4Recorder& record) {
    Block* b = Find(record.head.addresses.deviceId);
    if (!b || b->kind != qv::DeviceKind::ZM4) return;
    if (b->id[10] == 'X') FillUsbControls(*b->panel->usb, record.head, MacFill::OwnOrAsIs);
    FillAnnouncements(*b->panel->announcements, record);
}

void DeviceBlocks::ApplyDevicePush(const DeviceSearchEvent& pushed) {
    Block* b = Find(pushed.deviceId);
    if (!b) return;
    const PortedRecorder ported{
        {pushed.deviceId, pushed.mac, pushed.ip, pushed.receiverMac, pushed.receiverIp},
        pushed.sourcePort,
        pushed.destinationPort,
        pushed.mode};
    if (NetworkRowControls* rows = NetworkRowsOf(*b)) {
        // ZWN and Z1W: Src Port, Dst Port, then the maximum length and
        // Port1..Port8 as the push carries them.
        std::array<std::string, 11> values{pushed.sourcePort, pushed.destinationPort};
        for (std::size_t i = 0; i < pushed.further.size() && i + 2 < values.size(); ++i)
            values[i + 2] = pushed.further[i];
        FillNetworkRows(*rows, b->id, pushed.mac, pushed.ip, pushed.receiverMac, pushed.receiverIp, pushed.mode,
                        values, MacFill::AsReceived);
    } else if (b->zsx) {
        FillZsxNetwork(*b->zsx, ported, pushed.lineLengths, MacFill::AsReceived);
    } else if (b->kind == qv::DeviceKind::ZKX || (b->kind == qv::DeviceKind::ZM4 && b->id[10] == 'X')) {
        // The announcements a ZM4 panel also holds are not in the push.
        FillUsbControls(*b->panel->usb, ported, MacFill::AsReceived);
    }
    // Any other recorder (a ZS, ZK or ZM, a ZM4 without Ethernet) has no
    // network controls to fill.
}

void DeviceBlocks::HidePanels(bool zm4Only) {
    for (Block& b : blocks_)
        if (b.panel && (!zm4Only || b.kind == qv::DeviceKind::ZM4)) b.panel->frame->hide();
}

void DeviceBlocks::Retext(Block& b) {
    b.title->setText(texts_.Text(kTitleText) + "  " + Q(b.id.substr(7, 8)));
    b.title->adjustSize();
    if (b.state) {
        b.state->setText(texts_.Text(b.connected ? kConnectedText : kDisconnectedText));
        b.state->setStyleSheet(b.connected ? "color: rgb(0,128,0);" : "color: rgb(255,0,0);");
        b.state->adjustSize();
        b.dataCaption->setText(texts_.Text(kDataText));
        b.bar->setAccessibleName(texts_.Text(kDataText));
        b.remove->setText(texts_.Text(kDeleteText));
    }
    if (b.syncValue) {
        b.syncCaption->setText(texts_.Text(kSyncCaptionText));
        b.syncValue->setText(texts_.Text(b.syncYes ? kSyncYesText : kSyncNoText));
        // The colour is for a connected recorder: disabled, the value is
        // greyed like its caption.
        b.syncValue->setStyleSheet(b.syncYes ? "QLabel:enabled { color: rgb(0,128,0); }"
                                             : "QLabel:enabled { color: rgb(255,0,0); }");
        b.msk1->setText(texts_.Text(kMsk1Text));
        b.msk2->setText(texts_.Text(kMsk2Text));
        b.idle1->setAccessibleName(texts_.Text(kMsk1Text));
        b.idle2->setAccessibleName(texts_.Text(kMsk2Text));
        b.detect->setText(texts_.Text(kDetectText));
        b.saveIdle->setText(texts_.Text(kSaveIdleText));
    }
    FitTexts(b);
}

void DeviceBlocks::Shift(Block& b, QWidget* widget, int fromRight) {
    for (auto& [w, from] : b.placed)
        if (w == widget) from = fromRight;
    widget->move(content_->width() - fromRight, widget->y());
}

// Texts wider than their room (fonts differ from the design's) push their
// neighbours right instead of running under them: the value after its
// caption, the bar after its caption, the connection state to the block's
// right edge.
void DeviceBlocks::FitTexts(Block& b) {
    constexpr int kGap = 4, kRightMargin = 22, kBarWidth = 85;
    if (b.state) {
        b.state->adjustSize();
        const int stateFrom = std::min(117, kRightMargin + b.state->width());
        Shift(b, b.state, stateFrom);
        FitLabelWidth(b.title, 244 - stateFrom - kGap);
        FitLabelWidth(b.dataCaption, 244 - kRightMargin - kBarWidth - kGap);
        Shift(b, b.bar, std::min(124, 244 - b.dataCaption->width() - kGap));
    } else if (b.toggle) {
        FitLabelWidth(b.title, 244 - 124 - kGap);  // a Z1W: the toggle stands beside the title
    }
    if (b.syncCaption) {
        b.syncCaption->adjustSize();
        b.syncCaption->resize(b.syncCaption->width(), 22);
        Shift(b, b.syncValue, std::min(154, 244 - b.syncCaption->width() - kGap));
        b.msk1->adjustSize();
        b.msk2->adjustSize();
        const int edits = std::min(204, 244 - std::max(b.msk1->width(), b.msk2->width()) - kGap);
        Shift(b, b.idle1, edits);
        Shift(b, b.idle2, edits);
    }
}

void DeviceBlocks::ApplyEnabled(Block& b, int quality) {
    const bool zs = IsZs(b.kind);
    const bool good = b.connected && (!zs || b.synchronised);
    if (b.bar) {
        b.bar->setValue(good ? std::clamp(quality, 0, 100) : 0);
        b.bar->setEnabled(good);
        b.dataCaption->setEnabled(good);
    }
    if (zs) {
        for (QWidget* w : {static_cast<QWidget*>(b.msk1), static_cast<QWidget*>(b.msk2),
                           static_cast<QWidget*>(b.idle1), static_cast<QWidget*>(b.idle2)})
            w->setEnabled(b.connected);
        b.detect->setEnabled(mayChange() && good);
        b.saveIdle->setEnabled(mayChange() && b.connected);
        b.syncCaption->setEnabled(b.connected);
        b.syncValue->setEnabled(b.connected);
    }
    if (b.zsx)
        for (QWidget* w : b.zsx->all) w->setEnabled(b.connected);
    // A ZM4 that cannot send over Ethernet keeps its network controls off.
    if (b.panel && b.panel->usb) {
        const bool on = b.connected && (b.kind != qv::DeviceKind::ZM4 || b.id[10] == 'X');
        for (QWidget* w : b.panel->usb->all) w->setEnabled(on);
    }
    if (b.zwn) {
        for (QWidget* w : b.zwn->fields) w->setEnabled(b.connected);
        for (QPushButton* p : {b.zwn->save, b.zwn->read, b.zwn->reset}) p->setEnabled(mayChange() && b.connected);
    }
}

void DeviceBlocks::ApplyState(const std::string& id, bool connected, int quality, bool synchronised) {
    for (Block& b : blocks_) {
        if (b.id != id) continue;
        b.connected = connected;
        b.synchronised = synchronised;
        // Without a connection the value keeps what it showed last.
        if (connected) b.syncYes = synchronised;
        ApplyEnabled(b, quality);
        Retext(b);
        return;
    }
}

void DeviceBlocks::ApplyIdleValues(const std::string& id, const std::string& first, const std::string& second) {
    for (Block& b : blocks_) {
        if (b.id != id || !b.idle1) continue;
        const bool none = first == "256";
        b.idle1->setText(none ? QString() : Q(first));
        b.idle2->setText(none ? QString() : Q(second));
        return;
    }
}

void DeviceBlocks::Release(const std::string& id, int top, int freedHeight) {
    const QString name = Q(id);
    auto namedFor = [](QWidget* w, const QString& recorder) { return w->objectName().mid(1) == recorder; };
    // Controls named after a recorder but placed by another unit (its
    // parameter panel) go and move with the block they are named for.
    std::set<QWidget*> placed;
    for (const Block& b : blocks_)
        for (const auto& [w, from] : b.placed) placed.insert(w);
    std::vector<QWidget*> loose;
    for (QObject* child : content_->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !placed.contains(w) && w->objectName().size() > 1) loose.push_back(w);

    for (auto b = blocks_.begin(); b != blocks_.end(); ++b) {
        if (b->id != id) continue;
        for (auto& [w, from] : b->placed) delete w;
        blocks_.erase(b);
        break;
    }
    const auto mine = std::partition(loose.begin(), loose.end(), [&](QWidget* w) { return !namedFor(w, name); });
    for (auto w = mine; w != loose.end(); ++w) delete *w;
    loose.erase(mine, loose.end());

    for (Block& b : blocks_) {
        if (b.top <= top) continue;
        b.top -= freedHeight;
        for (auto& [w, from] : b.placed) w->move(w->x(), w->y() - freedHeight);
        for (QWidget* w : loose)
            if (namedFor(w, Q(b.id))) w->move(w->x(), w->y() - freedHeight);
    }
    nextBlockTop_ -= freedHeight;
}

void DeviceBlocks::Clear() {
    for (Block& b : blocks_)
        for (auto& [w, from] : b.placed) delete w;
    blocks_.clear();
    nextBlockTop_ = -1;
}

void DeviceBlocks::Relayout() {
    const int width = content_->width();
    for (Block& b : blocks_)
        for (auto& [w, from] : b.placed) w->move(width - from, w->y());
}

const DeviceBlocks::Block* DeviceBlocks::find(const std::string& id) const {
    for (const Block& b : blocks_)
        if (b.id == id) return &b;
    return nullptr;
}

}  // namespace qvconsole
