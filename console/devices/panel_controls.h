// The controls of the recorders' parameter sets on the device page, and the
// small builders the panels share.
//
//   UsbControls: the transfer mode, the recorder's MAC and IPv4, the
//     receiver's MAC and IPv4, Src Port and Dst Port, save, read and reset;
//     a ZSX network block (with its two E1 line-length selectors) and the
//     ZKX and ZM4 parameters panels (without them).
//   NetworkRowControls: the fifteen edits of a ZWN block or a Z1W panel
//     (MAC, IP, receiver MAC, receiver IP, Port1..Port8, Src Port, Dst Port,
//     maximum length), the ZWN's transfer mode (a Z1W has none), save, read
//     and reset.
//   AnnouncementControls: the eight announcement rows of a ZM4 panel.
//   ParamPanel: a ZKX, ZM4 or Z1W parameters panel ("c"), hidden until its
//     toggle shows it.
//   MacFill: what a MAC edit makes of the MAC text it is given.
//
// Every edit has its caption as buddy and accessible name. Everything runs on
// the main thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QToolButton;
class QWidget;

namespace qvconsole {

struct UsbControls {
    QComboBox *mode = nullptr, *line1 = nullptr, *line2 = nullptr;  // no E1 selectors on ZKX, ZM4
    QLineEdit *mac = nullptr, *ipv4 = nullptr, *receiverMac = nullptr, *receiverIpv4 = nullptr, *srcPort = nullptr,
              *dstPort = nullptr;
    QPushButton *save = nullptr, *read = nullptr, *reset = nullptr;
    std::vector<QWidget*> all;  // every control the connection enables
};

struct NetworkRowControls {
    std::array<QLineEdit*, 15> edits{};
    QComboBox* mode = nullptr;  // none on a Z1W
    QPushButton *save = nullptr, *read = nullptr, *reset = nullptr;
    std::vector<QWidget*> fields;  // captions, edits and the mode, enabled while connected
};

struct AnnouncementControls {
    std::array<QLineEdit*, 8> paths{};    // entries 1..8: incoming lines 1..4, outgoing lines 1..4
    std::array<QLineEdit*, 4> delays{};   // the delays of entries 5..8
    std::array<QToolButton*, 8> browse{};  // "+" of each entry
    std::array<QToolButton*, 8> clear{};   // "-" of each entry
    QPushButton* save = nullptr;          // "СОХРАНИТЬ СООБЩЕНИЯ"
};

struct ParamPanel {
    QFrame* frame = nullptr;
    std::optional<UsbControls> usb;                    // ZKX, ZM4
    std::optional<NetworkRowControls> network;         // Z1W
    std::optional<AnnouncementControls> announcements;  // ZM4
    QPushButton* remove = nullptr;                     // Z1W: "УДАЛИТЬ" inside the panel
};

// What a MAC edit shows of a given MAC text. The recorder's own MAC ends in
// the two octets of its serial number (DerivedOwnMac), which replace what
// follows the text's fourth dot.
enum class MacFill {
    OwnKeepShort,  // the own MAC; a text with fewer than four dots leaves the edit as it was
    OwnOrAsIs,     // the own MAC; a text with fewer than four dots is shown as it came
    AsReceived,    // the text as it came (a DevicePush, whose reader completed it where it must)
};
void SetMacText(QLineEdit* edit, const std::string& mac, const std::string& deviceId, MacFill rule);

// A ZKX or Z1W panel stands at W - 253 with its controls; its frame reaches
// this much further left, over the whole width of the pictures it covers
// (which would otherwise show a sliver of their edge beside it).
inline constexpr int kPanelInset = 6;

// The look of the page's buttons.
extern const char* const kPageButtonStyle;
// The device page's font size, in points.
inline constexpr int kPageFontPoints = 8;

// A control's name: the role letter followed by the DeviceId.
QString ControlName(char32_t letter, const std::string& deviceId);

// Builders of a panel's children, at positions within `parent`.
QLabel* PanelCaption(QWidget* parent, const char* text, int left, int top);
// An edit with `caption` as buddy and accessible name.
QLineEdit* PanelEdit(QWidget* parent, QLabel* caption, int left, int top, int width, int height = 18);
QComboBox* PanelCombo(QWidget* parent, QLabel* caption, const std::vector<const char*>& items, int left, int top,
                      int width);
QPushButton* PanelButton(QWidget* parent, const char* text, char32_t letter, const std::string& deviceId, int left,
                         int top);
// Shrinks a label's font by half points (not below 6 points) until it is at
// most `room` wide: fonts here are wider than the design's.
void FitLabelWidth(QLabel* label, int room);
// An empty parameters panel: white, hidden.
QFrame* NewPanelFrame(QWidget* parent);
// The panel's outline, in the blocks' colour, once the panel has its name.
void OutlinePanel(QFrame* frame);

}  // namespace qvconsole
