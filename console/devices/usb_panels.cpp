#include "console/devices/usb_panels.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace qvconsole {

namespace {

// Letters of the announcement rows' "+" and "-" buttons, entries 1..8.
constexpr char32_t kBrowseLetters[8] = {U'o', U'p', U'r', U's', U'i', U'b', U'c', U'g'};
constexpr char32_t kClearLetters[8] = {U't', U'u', U'x', U'y', U'h', U'l', U'j', U'k'};

QToolButton* RowButton(QWidget* parent, const char* text, char32_t letter, const std::string& id, int left, int top,
                       const QString& row) {
    auto* button = new QToolButton(parent);
    button->setText(QString::fromUtf8(text));
    button->setObjectName(ControlName(letter, id));
    button->setGeometry(left, top, 23, 23);
    button->setAccessibleName(row + " " + QString::fromUtf8(text));
    return button;
}

void BuildAnnouncements(ParamPanel& p, const std::string& id) {
    AnnouncementControls& a = p.announcements.emplace();
    QWidget* frame = p.frame;
    QFont clearFont("Lucida Console", 12);
    for (int line = 1; line <= 4; ++line) {
        for (bool incoming : {true, false}) {
            const int top = 325 + 85 * (line - 1) + (incoming ? 0 : 40);
            const std::size_t entry = static_cast<std::size_t>(line - 1 + (incoming ? 0 : 4));
            const std::string text = "Сообщение в линию " + std::to_string(line) + (incoming ? " для вх.:" : " для исх. через");
            QLabel* caption = PanelCaption(frame, text.c_str(), 16, top);
            // The row's caption leaves room for the delay edit after it.
            if (!incoming) FitLabelWidth(caption, 181);
            const int below = incoming ? 15 : 20;
            a.paths[entry] = PanelEdit(frame, caption, 16, top + below, 173);
            a.paths[entry]->setReadOnly(true);
            a.browse[entry] = RowButton(frame, "+", kBrowseLetters[entry], id, 192, top + below - 1, caption->text());
            a.clear[entry] = RowButton(frame, "-", kClearLetters[entry], id, 215, top + below - 1, caption->text());
            a.clear[entry]->setFont(clearFont);
            if (incoming) continue;
            QLabel* seconds = PanelCaption(frame, "сек:", 220, top);
            QLineEdit* delay = PanelEdit(frame, nullptr, 200, top - 3, 19, 17);
            delay->setTextMargins(0, 0, 0, 0);
            delay->setAccessibleName(caption->text() + " " + seconds->text());
            seconds->setBuddy(delay);
            a.delays[entry - 4] = delay;
        }
    }
    a.save = PanelButton(frame, "СОХРАНИТЬ СООБЩЕНИЯ", U'q', id, 16, 670);
}

}  // namespace

ParamPanel BuildUsbPanel(QWidget* parent, const std::string& id, bool zm4) {
    ParamPanel p;
    p.frame = NewPanelFrame(parent);
    UsbControls& n = p.usb.emplace();
    QWidget* f = p.frame;
    const int inset = zm4 ? 0 : kPanelInset;
    const int left = (zm4 ? 18 : 20) + inset, right = 105 + inset, portWidth = zm4 ? 78 : 80;
    auto caption = [&](const char* text, int x, int top) {
        QLabel* label = PanelCaption(f, text, x, top);
        n.all.push_back(label);
        return label;
    };
    auto edit = [&](QLabel* label, int x, int top, int width) {
        QLineEdit* e = PanelEdit(f, label, x, top, width);
        n.all.push_back(e);
        return e;
    };
    n.mode = PanelCombo(f, caption("Передача данных", left, 0), {"USB", "Ethernet"}, left, 15, 165);
    n.all.push_back(n.mode);
    n.mac = edit(caption("MAC-адрес KOLVEN", left, 40), left, 55, 165);
    n.mac->setReadOnly(true);  // until unlocked by three double-clicks
    n.ipv4 = edit(caption("IP KOLVEN", left, 80), left, 95, 165);
    n.receiverMac = edit(caption("MAC-адрес получателя данных", left, 120), left, 135, 165);
    n.receiverIpv4 = edit(caption("IP получателя данных", left, 160), left, 175, 165);
    n.srcPort = edit(caption("Src Port", left, 200), left, 215, 80);
    n.dstPort = edit(caption("Dst Port", right, 200), right, 215, portWidth);
    n.save = PanelButton(f, "СОХРАНИТЬ", U'd', id, left, 245);
    n.read = PanelButton(f, "ОТМЕНА", U'f', id, left, 270);
    n.reset = PanelButton(f, "СБРОС", U'e', id, left, 295);
    for (QWidget* w : {n.save, n.read, n.reset}) n.all.push_back(w);
    if (zm4) BuildAnnouncements(p, id);
    return p;
}

void FillUsbControls(UsbControls& n, const PortedRecorder& r, MacFill mac) {
    const RecorderAddresses& a = r.addresses;
    SetMacText(n.mac, a.mac, a.deviceId, mac);
    auto placeholder = [](QLineEdit* e, const std::string& text, const char* zero) {
        e->setText(text == zero ? QString() : QString::fromStdString(text));
    };
    placeholder(n.ipv4, a.ip, "0.0.0.0");
    placeholder(n.receiverMac, a.receiverMac, "00.00.00.00.00.00");
    placeholder(n.receiverIpv4, a.receiverIp, "0.0.0.0");
    placeholder(n.srcPort, r.sourcePort, "0");
    placeholder(n.dstPort, r.destinationPort, "0");
    // A mode other than 1 (USB) or 2 (Ethernet) leaves the selector.
    if (r.mode == 1 || r.mode == 2) n.mode->setCurrentIndex(r.mode - 1);
}

void FillAnnouncements(AnnouncementControls& a, const Zm4Recorder& r) {
    for (std::size_t i = 0; i < a.paths.size(); ++i) a.paths[i]->setText(QString::fromStdString(r.messagePaths[i]));
    for (std::size_t i = 0; i < a.delays.size(); ++i) a.delays[i]->setText(QString::fromStdString(r.delays[i]));
}

}  // namespace qvconsole
