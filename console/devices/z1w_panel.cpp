#include "console/devices/z1w_panel.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qvconsole {

ParamPanel BuildZ1wPanel(QWidget* parent, const std::string& id) {
    ParamPanel p;
    p.frame = NewPanelFrame(parent);
    NetworkRowControls& n = p.network.emplace();
    struct Row {
        const char* caption;
        std::size_t edit;  // index in `edits`
        int left, top, width;
    };
    // Captions 15 pixels above their edits; the edits in the order of
    // NetworkRowControls: MAC, IP, receiver MAC, receiver IP, Port1..8, Src, Dst, maximum length.
    static constexpr Row kRows[] = {
        {"MAC-адрес KOLVEN", 0, 20, 10, 165},       {"IP KOLVEN", 1, 20, 50, 165},
        {"MAC-адрес получателя данных", 2, 20, 90, 165}, {"IP получателя данных", 3, 20, 130, 165},
        {"Src Port", 12, 20, 170, 80},              {"Dst Port", 13, 105, 170, 80},
        {"Port1", 4, 20, 210, 80},                  {"Port2", 5, 105, 210, 80},
        {"Port3", 6, 20, 250, 80},                  {"Port4", 7, 105, 250, 80},
        {"Port5", 8, 20, 290, 80},                  {"Port6", 9, 105, 290, 80},
        {"Port7", 10, 20, 330, 80},                 {"Port8", 11, 105, 330, 80},
        {"Максимальная длина", 14, 20, 370, 165},
    };
    for (const Row& r : kRows) {
        QLabel* caption = PanelCaption(p.frame, r.caption, r.left + kPanelInset, r.top);
        n.edits[r.edit] = PanelEdit(p.frame, caption, r.left + kPanelInset, r.top + 15, r.width);
        n.fields.push_back(caption);
        n.fields.push_back(n.edits[r.edit]);
    }
    n.edits[0]->setReadOnly(true);  // until unlocked by three double-clicks
    n.save = PanelButton(p.frame, "СОХРАНИТЬ", U'd', id, 20 + kPanelInset, 410);
    n.read = PanelButton(p.frame, "ОТМЕНА", U'f', id, 20 + kPanelInset, 435);
    n.reset = PanelButton(p.frame, "СБРОС", U'e', id, 20 + kPanelInset, 460);
    p.remove = PanelButton(p.frame, "УДАЛИТЬ", U'g', id, 20 + kPanelInset, 495);
    return p;
}

void FillNetworkRows(NetworkRowControls& n, const std::string& id, const std::string& mac, const std::string& ipv4,
                     const std::string& receiverMac, const std::string& receiverIpv4, int mode,
                     const std::array<std::string, 11>& values, MacFill macFill) {
    auto& e = n.edits;
    auto q = [](const std::string& s) { return QString::fromStdString(s); };
    SetMacText(e[0], mac, id, macFill);
    e[1]->setText(q(ipv4));
    e[2]->setText(q(receiverMac));
    e[3]->setText(q(receiverIpv4));
    for (std::size_t port = 0; port < 8; ++port) e[4 + port]->setText(q(values[3 + port]));
    e[12]->setText(q(values[0]));
    e[13]->setText(q(values[1]));
    e[14]->setText(q(values[2]));
    if (n.mode && (mode == 1 || mode == 2)) n.mode->setCurrentIndex(mode - 1);
}

}  // namespace qvconsole
