// The save, read and reset actions of the recorder parameter panels, over
// the edit texts of one panel:
//   NetworkParamPanel: a ZWN block's parameter rows or a Z1W panel
//     (ZwnParamBlock written, network layout read);
//   UsbParamPanel: a ZSX network block, a ZKX or a ZM4 panel
//     (UsbDeviceSettings written, USB-capable layout read).
// Also the panel toggles and the unlocking of the read-only MAC edits.
//
// Rules kept by every action: nothing at all without the settings right;
// ParamExchangeFlag set for a network save or read and for a USB read, and
// cleared however the action ends; a failed check shows its message and
// sends nothing; after a failure the edits keep what they showed.
//
// Numbers: a network panel's eleven values take 0..65535, with an empty edit
// or -1 meaning unset (0xFFFF); any other text shows "Неправильный ввод
// данных!". A USB panel's ports take 0..65535 (-1 unset), an empty edit is 0
// in USB mode; anything else, and an empty edit in Ethernet mode, shows
// "Ошибка ввода данных.". Octets and hexadecimal parts outside 0..255 make an
// address unusable ("Ошибка ввода данных."). A read reply whose mode byte is
// neither 1 nor 2 leaves the mode selector as it was.
//
// How: each action runs to its end on the calling thread; its request goes
// through DeviceRequests and waits for the reply (see device_requests.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/devices/params/device_requests.h"
#include "console/devices/params/page_host.h"
#include "console/devices/params/param_blocks.h"
#include "platform/clock/clock.h"

namespace qvconsole::devices {

// Mode selector entries: index 0 "USB", index 1 "Ethernet".
inline constexpr int kModeIndexUsb = 0;
inline constexpr int kModeIndexEthernet = 1;
// E1 line-length selector entries: 0 "короткая", 1 "длинная".
inline constexpr int kLineShort = 0;
inline constexpr int kLineLong = 1;

struct NetworkPanelTexts {
    std::string mac;
    std::string ipv4;
    std::string receiverMac;
    std::string receiverIpv4;
    std::array<std::string, 8> ports;  // Port1..Port8
    std::string srcPort;
    std::string dstPort;
    std::string maxLength;  // "Максимальная длина"
    int modeIndex = kModeIndexUsb;  // the ZWN selector; a Z1W panel has none

    friend bool operator==(const NetworkPanelTexts&, const NetworkPanelTexts&) = default;
};

struct UsbPanelTexts {
    std::string mac;
    std::string ipv4;
    std::string receiverMac;
    std::string receiverIpv4;
    std::string srcPort;
    std::string dstPort;
    int modeIndex = kModeIndexUsb;
    int line1 = kLineShort;  // ZSX E1 selectors "1:" and "2:"
    int line2 = kLineShort;

    friend bool operator==(const UsbPanelTexts&, const UsbPanelTexts&) = default;
};

enum class NetworkKind { ZWN, Z1W };
enum class UsbKind { ZSX, ZKX, ZM4 };

// ZwnSaveClick/ZwnReadClick/ZwnResetClick and the Z1W panel's three buttons.
class NetworkParamPanel {
public:
    NetworkParamPanel(PageHost& host, DeviceRequests& requests, NetworkKind kind)
        : host_(host), requests_(requests), kind_(kind) {}

    void Save(std::string_view deviceId, const NetworkPanelTexts& texts);
    void Read(std::string_view deviceId, NetworkPanelTexts& texts);
    void Reset(std::string_view deviceId, NetworkPanelTexts& texts);

private:
    PageHost& host_;
    DeviceRequests& requests_;
    NetworkKind kind_;
};

// ZsxSaveClick.., ZkxSaveClick.., Zm4SaveClick.. and their read and reset.
class UsbParamPanel {
public:
    UsbParamPanel(PageHost& host, DeviceRequests& requests, UsbKind kind)
        : host_(host), requests_(requests), kind_(kind) {}

    void Save(std::string_view deviceId, const UsbPanelTexts& texts);
    void Read(std::string_view deviceId, UsbPanelTexts& texts);
    void Reset(std::string_view deviceId, UsbPanelTexts& texts);

private:
    std::uint16_t FrameLength() const { return kind_ == UsbKind::ZM4 ? kZm4FrameLength : kZsxZkxFrameLength; }

    PageHost& host_;
    DeviceRequests& requests_;
    UsbKind kind_;
};

// One placed parameter panel of the toggles.
struct PanelVisibility {
    std::string deviceId;
    bool visible = false;
};

// Z1wPanelToggleClick over the Z1W panels, PanelToggleClick over the ZM4
// panels followed by the ZKX panels: the clicked recorder's panel flips,
// every other one is hidden. Returns the index of the panel that became
// visible (to be brought to the front). Nothing without the settings right.
std::optional<std::size_t> TogglePanel(const PageHost& host, std::vector<PanelVisibility>& panels,
                                       std::string_view deviceId);

// MacEditDblClick: the third double-click of a run in which each follows the
// one before within 10000 ms unlocks the MAC edit that receives it; the run
// is counted over every MAC edit of the window.
class MacUnlock {
public:
    explicit MacUnlock(qv::platform::Clock& clock) : clock_(clock) {}
    // True when the double-clicked edit is to become writable.
    bool DoubleClick();

private:
    qv::platform::Clock& clock_;
    std::uint32_t lastTick_ = 0;  // MacUnlockTick
    int count_ = 0;               // MacUnlockCount
};

}  // namespace qvconsole::devices
