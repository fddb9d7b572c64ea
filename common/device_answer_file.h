// The parameter blocks exchanged with ZSX, ZKX and ZM4 recorders and the
// DeviceAnswerFile (DataFolder/<DeviceId>, 32 bytes) that keeps a recorder's
// answer.
//
// DeviceAnswer layout (block bytes 9..40 of UsbDeviceSettings):
//   0..5 recorder MAC | 6..9 recorder IPv4 | 10..15 receiver MAC
//   16..19 receiver IPv4 | 20..21 IPv4 header checksum
//   22..23 source port (big-endian) | 24..25 destination port (big-endian)
//   26 mode (1 USB streaming, 2 Ethernet, 3 a further network mode)
//   27 further settings | 28..31 ZM4 offset bytes (offset.txt)
// UsbDeviceSettings (49 bytes): 06 05 04 03 02 01 "PRO", then answer bytes
// 0..31 at block bytes 9..40, then further settings to byte 48.
// Also the DeviceQuery bytes and the scan for the answer after "ANS" in the
// bytes a recorder sends back. Pure; no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

inline constexpr std::size_t kDeviceAnswerFileSize = 32;
inline constexpr std::size_t kDeviceAnswerSize = 27;  // ZSX, ZKX; a ZM4 answers 32
inline constexpr std::size_t kUsbDeviceSettingsSize = 49;
inline constexpr std::size_t kAnswerOffsetInBlock = 9;

// 06 05 04 03 02 01 "QUE".
inline constexpr std::array<std::uint8_t, 9> kDeviceQuery = {6, 5, 4, 3, 2, 1, 'Q', 'U', 'E'};

enum class DeviceMode : std::uint8_t { Usb = 1, Ethernet = 2, Network3 = 3 };

using Mac = std::array<std::uint8_t, 6>;
using Ipv4 = std::array<std::uint8_t, 4>;

// Read view of a 32-byte DeviceAnswerFile (or of a 27-byte answer, whose
// offset bytes then read as 0).
class DeviceAnswer {
public:
    // At least 27 bytes (the fields the readers use); fewer is an error, so a
    // short file counts as no answer. More than 32 bytes is an error.
    static Result<DeviceAnswer> Parse(std::span<const std::uint8_t> bytes);

    Mac recorderMac() const;
    Ipv4 recorderIp() const;
    Mac receiverMac() const;
    Ipv4 receiverIp() const;
    std::uint16_t checksum() const;          // as stored, big-endian
    std::uint16_t sourcePort() const;
    std::uint16_t destinationPort() const;
    std::uint8_t mode() const;
    bool IsNetworkMode() const { return mode() == 2 || mode() == 3; }
    std::array<std::uint8_t, 4> zm4Offset() const;  // bytes 28..31
    std::string Zm4OffsetText() const;              // 8 upper-case hex digits
    std::string IpText() const;                     // "a.b.c.d" of recorderIp

    // The 32 bytes a DeviceAnswerFile holds (missing bytes 0).
    std::array<std::uint8_t, kDeviceAnswerFileSize> FileBytes() const { return bytes_; }

private:
    std::array<std::uint8_t, kDeviceAnswerFileSize> bytes_{};
};

// A UsbDeviceSettings block as the console builds it.
class UsbDeviceSettings {
public:
    // Exactly 49 bytes starting with the head 06 05 04 03 02 01 "PRO".
    static Result<UsbDeviceSettings> Parse(std::span<const std::uint8_t> bytes);

    std::uint8_t mode() const { return bytes_[35]; }
    Ipv4 recorderIp() const;
    // Block bytes 9..40: what the DeviceAnswerFile holds after a write alone.
    std::array<std::uint8_t, kDeviceAnswerFileSize> AnswerBytes() const;
    // The ZM4 form: byte 36 := 0xFF, bytes 37..40 := the offset bytes.
    UsbDeviceSettings WithZm4Offset(const std::array<std::uint8_t, 4>& offset) const;

    const std::array<std::uint8_t, kUsbDeviceSettingsSize>& bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, kUsbDeviceSettingsSize> bytes_{};
};

// The answer in the bytes a recorder sent after a query: the `answerSize`
// bytes after the first "ANS" (fewer when the data ends first; the rest 0).
struct ScannedAnswer {
    std::array<std::uint8_t, kDeviceAnswerFileSize> bytes{};
    std::size_t received = 0;  // answer bytes that arrived
    bool found = false;        // "ANS" seen
    bool Complete(std::size_t answerSize) const { return received >= answerSize; }
};
ScannedAnswer ScanDeviceAnswer(std::span<const std::uint8_t> received, std::size_t answerSize);

// Parses offset.txt (8 hexadecimal digits) back into the four offset bytes.
Result<std::array<std::uint8_t, 4>> ParseZm4OffsetText(std::string_view text);

}  // namespace qv
