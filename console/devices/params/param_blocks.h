// The recorder parameter blocks the device page writes and reads.
//
// ZwnParamBlock (245 bytes, written to ZWN and Z1W recorders; 16-bit values
// big-endian, 0xFFFF for an unset value):
//   0 device MAC (6) | 6 device IPv4 (4) | 10 receiver MAC (6) |
//   16 receiver IPv4 (4) | 20 mode (1 USB, 2 Ethernet) |
//   21 IPv4 header checksum for total length 0 (2) | 23 Src Port | 25 Dst Port |
//   27 maximum length | 29 Port1..Port8 (16) |
//   45 the header checksums for total lengths 150..249 (2 each, ascending).
// UsbDeviceSettings (49 bytes, written to ZSX, ZKX and ZM4 recorders):
//   0 06 05 04 03 02 01 | 6 "PRO" | 9 device MAC | 15 device IPv4 |
//   19 receiver MAC | 25 receiver IPv4 | 29 header checksum for the kind's
//   frame length (510 ZSX/ZKX, 190 ZM4) | 31 Src Port | 33 Dst Port |
//   35 mode | 36 line settings (0x0F; a ZSX save: the E1 line lengths) |
//   37 90 90 90 90 | 41 eight zero bytes.
// DeviceParamBlock (45 bytes, the read reply; bytes 0..3 all zero: no data):
//   network layout (ZWN, Z1W): bytes 6..44 are bytes 6..44 of a ZwnParamBlock;
//   USB-capable layout (ZSX, ZKX, ZM4): bytes 1..21 are bytes 15..35 of a
//   UsbDeviceSettings.
//
// How: pure functions over the dotted texts of the edits (common/dotted_bytes).
// Limits: a text that does not parse (wrong number of parts, a part that is
// not a number or outside 0..255) fails the whole block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qvconsole::devices {

inline constexpr std::size_t kZwnParamBlockSize = 245;
inline constexpr std::size_t kUsbDeviceSettingsSize = 49;
inline constexpr std::uint16_t kUnsetValue = 0xFFFF;
inline constexpr std::uint8_t kModeUsb = 1;
inline constexpr std::uint8_t kModeEthernet = 2;
inline constexpr std::uint8_t kDefaultLineSettings = 0x0F;
inline constexpr std::size_t kLineSettingsAt = 36;
inline constexpr std::uint16_t kZsxZkxFrameLength = 510;
inline constexpr std::uint16_t kZm4FrameLength = 190;

using ZwnParamBlock = std::array<std::uint8_t, kZwnParamBlockSize>;
using UsbDeviceSettings = std::array<std::uint8_t, kUsbDeviceSettingsSize>;
using DeviceParamBlock = std::array<std::uint8_t, 45>;

// The eleven 16-bit values of a ZwnParamBlock.
struct NetworkNumbers {
    std::array<std::uint16_t, 8> ports{};  // Port1..Port8
    std::uint16_t srcPort = 0;
    std::uint16_t dstPort = 0;
    std::uint16_t maxLength = 0;
};

std::optional<ZwnParamBlock> BuildZwnParamBlock(std::string_view mac, std::string_view ipv4, std::string_view receiverMac,
                                                std::string_view receiverIpv4, std::uint8_t mode,
                                                const NetworkNumbers& numbers);

std::optional<UsbDeviceSettings> BuildUsbDeviceSettings(std::string_view mac, std::string_view ipv4,
                                                        std::string_view receiverMac, std::string_view receiverIpv4,
                                                        std::uint16_t srcPort, std::uint16_t dstPort,
                                                        std::uint8_t mode, std::uint16_t frameLength);

// Byte 36 of a ZSX save: bit 0 line 1 long, bit 1 line 2 long.
std::uint8_t E1LineSettings(bool line1Long, bool line2Long);

// What a read reply carries in the network layout.
struct NetworkParams {
    std::array<std::uint8_t, 4> ipv4{};
    std::array<std::uint8_t, 6> receiverMac{};
    std::array<std::uint8_t, 4> receiverIpv4{};
    std::uint8_t mode = 0;
    NetworkNumbers numbers;
};

// What a read reply carries in the USB-capable layout.
struct UsbParams {
    std::array<std::uint8_t, 4> ipv4{};
    std::array<std::uint8_t, 6> receiverMac{};
    std::array<std::uint8_t, 4> receiverIpv4{};
    std::uint16_t srcPort = 0;
    std::uint16_t dstPort = 0;
    std::uint8_t mode = 0;
};

// Nothing when bytes 0..3 are all zero (the server had no answer).
std::optional<NetworkParams> ReadNetworkParams(const DeviceParamBlock& reply);
std::optional<UsbParams> ReadUsbParams(const DeviceParamBlock& reply);

// The reset sets: what a reset writes and then shows.
//   ZWN: addresses zero, Port1 0, Port2 65000, Port3..8 unset, Src 5520,
//        Dst 5521, maximum length 2000, mode USB.
//   Z1W: the same with Port3..8 0 and mode Ethernet.
//   ZSX, ZKX, ZM4: addresses zero, ports 0, mode USB, line settings 0x0F.
inline constexpr std::string_view kZeroIpv4 = "0.0.0.0";
inline constexpr std::string_view kZeroMac = "0.0.0.0.0.0";
NetworkNumbers NetworkResetNumbers(bool z1w);
std::uint8_t NetworkResetMode(bool z1w);

}  // namespace qvconsole::devices
