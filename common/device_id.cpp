#include "common/device_id.h"

namespace qv {

namespace {
// Positions in the serial, counted from 1: 9 the kind letter, 10 the ZM4 mark '4', 11 the 'X' of ZSX and ZKX; kept as 0-based indexes.
constexpr std::size_t kKindLetterIndex = 8;
constexpr std::size_t kZm4MarkIndex = 9;
constexpr std::size_t kEthernetMarkIndex = 10;
}  // namespace

Result<DeviceId> ParseDeviceId(std::string_view serial) {
    if (serial.size() != kDeviceIdLength)
        return Fail("DeviceId \"" + std::string(serial) + "\" has " + std::to_string(serial.size()) +
                    " characters, not 15");
    if (!serial.starts_with(kDeviceIdPrefix))
        return Fail("DeviceId \"" + std::string(serial) + "\" does not begin with KOLVEN");
    const bool ethernet = serial[kEthernetMarkIndex] == 'X';
    DeviceKind kind;
    switch (serial[kKindLetterIndex]) {
        case 'S': kind = ethernet ? DeviceKind::ZSX : DeviceKind::ZS; break;
        case 'K': kind = ethernet ? DeviceKind::ZKX : DeviceKind::ZK; break;
        case 'M': kind = serial[kZm4MarkIndex] == '4' ? DeviceKind::ZM4 : DeviceKind::ZM; break;
        case 'W': kind = DeviceKind::ZWN; break;
        case '1': kind = DeviceKind::Z1W; break;
        default:
            return Fail("DeviceId \"" + std::string(serial) + "\" has the unknown kind letter '" +
                        std::string(1, serial[kKindLetterIndex]) + "' at position 9");
    }
    return DeviceId{std::string(serial), kind};
}

std::string_view DeviceKindName(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::ZS: return "ZS";
        case DeviceKind::ZSX: return "ZSX";
        case DeviceKind::ZK: return "ZK";
        case DeviceKind::ZKX: return "ZKX";
        case DeviceKind::ZM: return "ZM";
        case DeviceKind::ZM4: return "ZM4";
        case DeviceKind::ZWN: return "ZWN";
        case DeviceKind::Z1W: return "Z1W";
    }
    return "?";
}

int LineOfLineField(std::string_view deviceId, int lineField) {
    if (deviceId.size() <= kKindLetterIndex || deviceId[kKindLetterIndex] != 'K') return lineField;
    const int port = lineField / 10;
    const int channel = lineField % 10;
    if (port < 1 || port > 4 || channel < 1 || channel > 2) return 0;
    return (port - 1) * 2 + channel;
}

}  // namespace qv
