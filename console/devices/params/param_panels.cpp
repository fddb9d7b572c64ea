#include "console/devices/params/param_panels.h"

#include "common/device_state.h"
#include "common/dotted_bytes.h"
#include "common/text.h"

namespace qvconsole::devices {

namespace {

constexpr std::uint32_t kMacUnlockWindowMs = 10000;
constexpr int kMacUnlockClicks = 3;

std::string Trimmed(std::string_view text) { return std::string(qv::TrimBlanks(text)); }

// A 16-bit value of an edit: 0..65535, or -1 for the unset value.
std::optional<std::uint16_t> Word(std::string_view text) {
    const auto value = qv::ParseDecimal(text);
    if (!value) return std::nullopt;
    if (*value == -1) return kUnsetValue;
    if (*value < 0 || *value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// A network panel's numeric edit: empty is unset.
std::optional<std::uint16_t> NetworkValue(const std::string& edit) {
    const std::string text = Trimmed(edit);
    return text.empty() ? std::optional<std::uint16_t>(kUnsetValue) : Word(text);
}

std::string ValueText(std::uint16_t value) { return value == kUnsetValue ? std::string() : std::to_string(value); }

std::string Ipv4(const std::array<std::uint8_t, 4>& b) { return qv::Ipv4Text(b); }
std::string Mac(const std::array<std::uint8_t, 6>& b) { return qv::MacText(b); }

template <std::size_t N>
bool AllZero(const std::array<std::uint8_t, N>& b) {
    for (auto x : b)
        if (x) return false;
    return true;
}

// The selector's index for a mode byte; nothing for a byte it has no entry for.
std::optional<int> ModeIndex(std::uint8_t mode) {
    if (mode == kModeUsb) return kModeIndexUsb;
    if (mode == kModeEthernet) return kModeIndexEthernet;
    return std::nullopt;
}

// The outcome of a save's write: `exchangeFailed` when the exchange failed,
// the write-failed message when the server reports the recorder unwritten.
void ReportSave(PageHost& host, const qv::Result<bool>& written, const std::string& exchangeFailed) {
    if (!written) host.ShowMessage(exchangeFailed);
    else if (!*written) host.ShowMessage(kMsgWriteFailed);
}

// A reset's write: a failed exchange goes to the general error box. True
// when the recorder took the defaults, which the edits then show.
template <std::size_t N>
bool WriteReset(PageHost& host, DeviceRequests& requests, std::string_view deviceId,
                const std::array<std::uint8_t, N>& block) {
    const auto written = requests.WriteDeviceParams(deviceId, block);
    if (!written) host.ShowError(written.error().message);
    else if (!*written) host.ShowMessage(kMsgWriteFailed);
    return written && *written;
}

}  // namespace

// --- Network panels (ZWN, Z1W) -------------------------------------------

void NetworkParamPanel::Save(std::string_view deviceId, const NetworkPanelTexts& texts) {
    if (!host_.MayChangeSettings()) return;
    ParamExchange exchange(host_);
    const std::string mac = Trimmed(texts.mac);
    std::string ipv4 = Trimmed(texts.ipv4), receiverMac = Trimmed(texts.receiverMac),
                receiverIpv4 = Trimmed(texts.receiverIpv4);

    NetworkNumbers numbers;
    const std::string* edits[11];
    for (std::size_t i = 0; i < 8; ++i) edits[i] = &texts.ports[i];
    edits[8] = &texts.srcPort;
    edits[9] = &texts.dstPort;
    edits[10] = &texts.maxLength;
    std::uint16_t values[11];
    for (std::size_t i = 0; i < 11; ++i) {
        const auto value = NetworkValue(*edits[i]);
        if (!value) {
            host_.ShowMessage(kMsgWrongNumber);
            return;
        }
        values[i] = *value;
    }
    for (std::size_t i = 0; i < 8; ++i) numbers.ports[i] = values[i];
    numbers.srcPort = values[8];
    numbers.dstPort = values[9];
    numbers.maxLength = values[10];

    const std::uint8_t mode =
        kind_ == NetworkKind::Z1W ? kModeEthernet : static_cast<std::uint8_t>(1 + texts.modeIndex);
    if (mode == kModeEthernet && (ipv4.empty() || receiverMac.empty() || receiverIpv4.empty())) {
        host_.ShowMessage(kMsgEnterData);
        return;
    }
    if (ipv4.empty()) ipv4 = kZeroIpv4;
    if (receiverMac.empty()) receiverMac = kZeroMac;
    if (receiverIpv4.empty()) receiverIpv4 = kZeroIpv4;

    const auto block = BuildZwnParamBlock(mac, ipv4, receiverMac, receiverIpv4, mode, numbers);
    if (!block) {
        host_.ShowMessage(kMsgBadAddress);
        return;
    }
    ReportSave(host_, requests_.WriteDeviceParams(deviceId, *block), host_.Text(kTextBadInput));
}

void NetworkParamPanel::Read(std::string_view deviceId, NetworkPanelTexts& texts) {
    if (!host_.MayChangeSettings()) return;
    ParamExchange exchange(host_);
    const auto reply = requests_.ReadDeviceParams(deviceId);
    const auto params = reply ? ReadNetworkParams(*reply) : std::nullopt;
    if (!params) {
        host_.ShowMessage(kMsgNoDataRead);
        return;
    }
    texts.ipv4 = Ipv4(params->ipv4);
    texts.receiverMac = Mac(params->receiverMac);
    texts.receiverIpv4 = Ipv4(params->receiverIpv4);
    if (kind_ == NetworkKind::ZWN)
        if (const auto index = ModeIndex(params->mode)) texts.modeIndex = *index;
    texts.srcPort = ValueText(params->numbers.srcPort);
    texts.dstPort = ValueText(params->numbers.dstPort);
    texts.maxLength = ValueText(params->numbers.maxLength);
    for (std::size_t i = 0; i < 8; ++i) texts.ports[i] = ValueText(params->numbers.ports[i]);
}

void NetworkParamPanel::Reset(std::string_view deviceId, NetworkPanelTexts& texts) {
    if (!host_.MayChangeSettings()) return;
    const bool z1w = kind_ == NetworkKind::Z1W;
    const NetworkNumbers numbers = NetworkResetNumbers(z1w);
    // A blank typed around the MAC would otherwise make the reset silently do nothing.
    const auto block =
        BuildZwnParamBlock(Trimmed(texts.mac), kZeroIpv4, kZeroMac, kZeroIpv4, NetworkResetMode(z1w), numbers);
    if (!block) return;
    if (!WriteReset(host_, requests_, deviceId, *block)) return;
    texts.ipv4 = kZeroIpv4;
    texts.receiverMac = kZeroMac;
    texts.receiverIpv4 = kZeroIpv4;
    for (std::size_t i = 0; i < 8; ++i) texts.ports[i] = ValueText(numbers.ports[i]);
    texts.srcPort = ValueText(numbers.srcPort);
    texts.dstPort = ValueText(numbers.dstPort);
    texts.maxLength = ValueText(numbers.maxLength);
    if (!z1w) texts.modeIndex = kModeIndexUsb;
}

// --- USB-capable panels (ZSX, ZKX, ZM4) ----------------------------------

void UsbParamPanel::Save(std::string_view deviceId, const UsbPanelTexts& texts) {
    if (!host_.MayChangeSettings()) return;
    const bool usb = texts.modeIndex == kModeIndexUsb;
    auto address = [usb](const std::string& edit, std::string_view zero) {
        std::string text = Trimmed(edit);
        return usb && text.empty() ? std::string(zero) : text;
    };
    auto port = [usb](const std::string& edit) -> std::optional<std::uint16_t> {
        const std::string text = Trimmed(edit);
        if (usb && text.empty()) return 0;
        return Word(text);
    };
    const std::string mac = Trimmed(texts.mac);
    const std::string ipv4 = address(texts.ipv4, kZeroIpv4), receiverMac = address(texts.receiverMac, kZeroMac),
                      receiverIpv4 = address(texts.receiverIpv4, kZeroIpv4);
    const auto src = port(texts.srcPort), dst = port(texts.dstPort);
    if (!src || !dst) {
        host_.ShowMessage(kMsgBadAddress);
        return;
    }
    const auto mode = static_cast<std::uint8_t>(1 + texts.modeIndex);
    auto block = BuildUsbDeviceSettings(mac, ipv4, receiverMac, receiverIpv4, *src, *dst, mode, FrameLength());
    if (!block) {
        host_.ShowMessage(kMsgBadAddress);
        return;
    }
    if (kind_ == UsbKind::ZSX) (*block)[kLineSettingsAt] = E1LineSettings(texts.line1 == kLineLong, texts.line2 == kLineLong);
    ReportSave(host_, requests_.WriteDeviceParams(deviceId, *block), kMsgBadAddress);
}

void UsbParamPanel::Read(std::string_view deviceId, UsbPanelTexts& texts) {
    if (!host_.MayChangeSettings()) return;
    ParamExchange exchange(host_);
    const auto reply = requests_.ReadDeviceParams(deviceId);
    if (!reply) return;
    const auto params = ReadUsbParams(*reply);
    if (!params) return;
    texts.ipv4 = AllZero(params->ipv4) ? std::string() : Ipv4(params->ipv4);
    texts.receiverMac = AllZero(params->receiverMac) ? std::string() : Mac(params->receiverMac);
    texts.receiverIpv4 = AllZero(params->receiverIpv4) ? std::string() : Ipv4(params->receiverIpv4);
    texts.srcPort = params->srcPort == 0 ? std::string() : std::to_string(params->srcPort);
    texts.dstPort = params->dstPort == 0 ? std::string() : std::to_string(params->dstPort);
    if (const auto index = ModeIndex(params->mode)) texts.modeIndex = *index;
}

void UsbParamPanel::Reset(std::string_view deviceId, UsbPanelTexts& texts) {
    if (!host_.MayChangeSettings()) return;
    const auto block =
        BuildUsbDeviceSettings(Trimmed(texts.mac), kZeroIpv4, kZeroMac, kZeroIpv4, 0, 0, kModeUsb, FrameLength());
    if (!block) {
        host_.ShowMessage(kMsgBadAddress);
        return;
    }
    if (!WriteReset(host_, requests_, deviceId, *block)) return;
    texts.ipv4.clear();
    texts.receiverMac.clear();
    texts.receiverIpv4.clear();
    texts.srcPort.clear();
    texts.dstPort.clear();
    texts.modeIndex = kModeIndexUsb;
}

// --- Toggles and the MAC unlock ------------------------------------------

std::optional<std::size_t> TogglePanel(const PageHost& host, std::vector<PanelVisibility>& panels,
                                       std::string_view deviceId) {
    if (!host.MayChangeSettings()) return std::nullopt;
    std::optional<std::size_t> shown;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        if (panels[i].deviceId == deviceId) {
            panels[i].visible = !panels[i].visible;
            if (panels[i].visible) shown = i;
        } else {
            panels[i].visible = false;
        }
    }
    return shown;
}

bool MacUnlock::DoubleClick() {
    const auto now = static_cast<std::uint32_t>(clock_.NowMs());
    bool unlock = false;
    if (lastTick_ != 0 && static_cast<std::uint32_t>(now - lastTick_) <= kMacUnlockWindowMs) {
        if (++count_ == kMacUnlockClicks) {
            unlock = true;
            count_ = 0;
        }
    } else {
        count_ = 1;
    }
    lastTick_ = now;
    return unlock;
}

}  // namespace qvconsole::devices
