// DeviceId: the 15-character serial number of a Kolven recorder, as the FTDI
// device list gives it, and the recorder kind it encodes. Positions counted
// from 1: characters 1-6 "KOLVEN" (the maker prefix; an underscore follows),
// position 9 the kind letter (S ZS/ZSX, K ZK/ZKX, M ZM/ZM4, W ZWN, 1 Z1W),
// position 10 '4' for a ZM4, position 11 'X' for the Ethernet-capable ZSX and
// ZKX; the rest is the serial number.
//
// Limits: the text is taken exactly as given (no trimming, case-sensitive);
// the prefix test is the device scan's own: the first six characters are
// "KOLVEN", the seventh is not looked at.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

enum class DeviceKind { ZS, ZSX, ZK, ZKX, ZM, ZM4, ZWN, Z1W };

inline constexpr std::size_t kDeviceIdLength = 15;
inline constexpr std::string_view kDeviceIdPrefix = "KOLVEN";

struct DeviceId {
    std::string text;  // exactly 15 characters
    DeviceKind kind;

    friend bool operator==(const DeviceId&, const DeviceId&) = default;
};

// Parses a serial number; an error says why it is not a recorder's DeviceId
// (length, prefix, unknown kind letter).
Result<DeviceId> ParseDeviceId(std::string_view serial);

// "ZS", "ZSX", "ZK", "ZKX", "ZM", "ZM4", "ZWN", "Z1W".
std::string_view DeviceKindName(DeviceKind kind);

// The 1-based line of a recorder for the line field of its recordings: the
// field itself, except for ZK and ZKX recorders (kind letter K at position
// 9), whose field is the port and channel code 11, 12, 21, 22, 31, 32, 41, 42
// for lines 1 to 8; 0 for a code outside that table.
int LineOfLineField(std::string_view deviceId, int lineField);

}  // namespace qv
