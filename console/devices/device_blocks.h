// The recorder blocks of the device page: one block per recorder, built when
// the recorder is first shown and keyed by its DeviceId, stacked from the top
// of the page content beside the recorder's own line rows (20 pixels per
// line). Every control stands at a fixed distance from the right edge of the
// content and from its block's top, so a resize only moves them sideways.
//
// Each control's objectName is its role letter followed by the DeviceId
// ("b" title, "z" picture, "i" connection state, "l" and "m" the data
// correctness caption and bar, "n" delete; ZS and ZSX also "c", "d" idle
// value captions, "e", "f" their edits, "a" detect, "s" save, "j", "k" the
// synchronisation caption and value; ZM4, ZKX and Z1W the parameters toggle
// "a" and the panel "c" it shows). The recorder's picture is drawn here, not
// loaded from a file.
//
// A ZSX block also holds its network block below the idle values: the
// transfer mode, the four addresses, the two ports, the two E1 line lengths
// and the save ("r"), read ("t") and reset ("u") buttons; only "q" (its MAC
// edit) and the buttons are named, every edit has its caption as buddy and
// accessible name. They are enabled while the recorder is connected, whatever
// the user's rights (the actions check those). A ZWN block holds its
// parameter rows; the parameters panels of ZKX and ZM4 (usb_panels.h) and
// Z1W recorders (z1w_panel.h) stand hidden over the blocks below until their
// toggle shows them. A ZKX panel's network controls, and an Ethernet-capable
// ZM4's, are enabled while the recorder is connected; a ZM4 without 'X' at
// position 11 has them disabled for good. A Z1W panel is not switched.
//
// Everything runs on the main thread.
#pragma once

#include <array>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/device_id.h"
#include "console/devices/panel_controls.h"
#include "console/records/device_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace qvconsole {

// Lines and block height of each kind.
int LineCountOf(qv::DeviceKind kind);
int BlockHeightOf(qv::DeviceKind kind);

class DeviceBlocks {
public:
    // Controls go onto `content`, whose width is the W of every position.
    DeviceBlocks(QWidget* content, TextRegistry& texts, const UserRights& rights);

    struct Block {
        std::string id;
        qv::DeviceKind kind;
        int top = 0;
        bool connected = false, synchronised = false;
        bool syncYes = false;  // the synchronisation value shows "Да"
        QLabel* picture = nullptr;
        QLabel* title = nullptr;
        QLabel* state = nullptr;
        QLabel* dataCaption = nullptr;
        QProgressBar* bar = nullptr;
        QPushButton* remove = nullptr;
        // ZS and ZSX
        QLabel *msk1 = nullptr, *msk2 = nullptr, *syncCaption = nullptr, *syncValue = nullptr;
        QLineEdit *idle1 = nullptr, *idle2 = nullptr;
        QPushButton *detect = nullptr, *saveIdle = nullptr;
        // ZSX network block
        using Network = UsbControls;
        std::optional<Network> zsx;
        // ZWN parameter rows: the fifteen edits (MAC, IP, receiver MAC,
        // receiver IP, Port1..Port8, Src Port, Dst Port, maximum length),
        // the transfer mode and the save ("u"), read ("x"), reset ("И").
        using NetworkRows = NetworkRowControls;
        std::optional<NetworkRows> zwn;
        // ZM4, ZKX and Z1W: the parameters panel ("c") its toggle shows.
        std::optional<ParamPanel> panel;
        // ZM4, ZKX, Z1W
        QPushButton* toggle = nullptr;
        // Each control with its distance from the content's right edge.
        std::vector<std::pair<QWidget*, int>> placed;
    };

    // Places the block of `id` at NextBlockTop and moves it down by the
    // block's height. The kind must be known (the caller logs the others).
    void Build(const qv::DeviceId& id, bool connected, bool synchronised);
    // The device state of one pushed entry on the block's controls.
    void ApplyState(const std::string& id, bool connected, int quality, bool synchronised);
    // Group 12 of the dump: the learnt idle values ("256": none learnt).
    void ApplyIdleValues(const std::string& id, const std::string& first, const std::string& second);
    // Group 10 of the dump: a ZSX's network settings. The MAC edit gets the
    // recorder's own MAC (serial octets last), an all-zero address or port
    // shows empty, the selectors take the mode and the E1 bits.
    void ApplyZsxSettings(const std::string& id, const std::string& mac, const std::string& ipv4,
                          const std::string& receiverMac, const std::string& receiverIpv4, const std::string& srcPort,
                          const std::string& dstPort, int mode, int lineLengths);
    // Group 8 of the dump for a ZWN or a Z1W: the own MAC (serial octets
    // last), the other texts unchanged, a ZWN's mode (1 USB, 2 Ethernet) on
    // its selector. `values`: Src Port, Dst Port, maximum length, Port1..Port8.
    void ApplyZwnSettings(const std::string& id, const std::string& mac, const std::string& ipv4,
                          const std::string& receiverMac, const std::string& receiverIpv4, int mode,
                          const std::array<std::string, 11>& values);
    // Group 11: a ZKX's network settings, by the rules of a ZSX's.
    void ApplyZkxSettings(const PortedRecorder& record);
    // Group 9: a ZM4's announcements and, when it is Ethernet-capable, its
    // network settings (the MAC edit shows the record's MAC even when the
    // serial's octets have no place in it).
    void ApplyZm4Settings(const Zm4Recorder& record);
    // A DevicePush: the network settings of a ZWN block, a Z1W panel, a
    // ZKX or Ethernet-capable ZM4 panel or a ZSX network block. The MAC is
    // shown as received, a ZWN's or Z1W's other texts too; the ZSX, ZKX and
    // ZM4 controls show an all-zero address or port empty, a ZSX's E1
    // selectors take the line lengths. A recorder without such controls,
    // or without a block, is left alone.
    void ApplyDevicePush(const DeviceSearchEvent& pushed);
    // Hides the parameters panels: every one, or the ZM4 panels only.
    void HidePanels(bool zm4Only);
    // Takes the block of `id` off the page (its controls, and any other
    // control named after the recorder, are deleted) and moves every control
    // of the blocks below `top` up by `freedHeight`; NextBlockTop follows.
    void Release(const std::string& id, int top, int freedHeight);
    void Clear();
    // Moves every control to its right-aligned place for the current width.
    void Relayout();

    const Block* find(const std::string& id) const;
    const std::list<Block>& blocks() const { return blocks_; }
    int nextBlockTop() const { return nextBlockTop_; }

private:
    Block* Find(const std::string& id);
    static NetworkRowControls* NetworkRowsOf(Block& b);
    static void FillZsxNetwork(Block::Network& n, const PortedRecorder& record, int lineLengths, MacFill mac);
    Block& NewBlock(const qv::DeviceId& id);
    template <class W>
    W* Place(Block& b, W* widget, char32_t letter, int fromRight, int top, int w, int h);
    void Retext(Block& b);
    void FitTexts(Block& b);
    void BuildZsxNetwork(Block& b);
    void BuildZwnRows(Block& b);
    void Shift(Block& b, QWidget* widget, int fromRight);
    void ApplyEnabled(Block& b, int quality);
    bool mayChange() const;

    QWidget* content_;
    TextRegistry& texts_;
    const UserRights& rights_;
    std::list<Block> blocks_;  // stable addresses: the captions and the actions refer to them
    int nextBlockTop_ = -1;
};

}  // namespace qvconsole
