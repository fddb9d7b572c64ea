// Device state readers: a recorder's network parameters as texts for the
// consoles, from its DeviceAnswerFile (DataFolder/<DeviceId>) and, for a ZM4,
// its AnnouncementFiles (DataFolder/<DeviceId>Line1..Line8). The login's
// configuration download and the DataFolder watcher's device push use them.
//
// Two answer layouts (multi-byte numbers big-endian):
//   ZSX, ZKX, ZM4 (32 bytes): 0..5 recorder MAC | 6..9 recorder IPv4 |
//     10..15 receiver MAC | 16..19 receiver IPv4 | 22..23 source port |
//     24..25 destination port | 26 mode | 27 second setting byte (ZSX: the
//     E1 line lengths).
//   ZWN, Z1W (first 45 bytes): the four addresses as above | 20 mode |
//     23..44 eleven 16-bit values: source port, destination port, maximum
//     length, Port1..Port8.
// Text forms: MAC "02.11.0A.1B.2C.3D", IPv4 "192.168.1.10", numbers decimal;
// 0xFFFF (unset) is "", except for a Z1W, whose unset values are "65535".
//
// How: the parsers are pure and never read past the bytes they are given.
// An answer shorter than its layout's fields (27 bytes for the first layout,
// the second setting byte counted as 0 when byte 27 is missing; 45 for the
// second) counts as no answer: empty texts and mode 1, the same as a missing
// file. A missing or malformed AnnouncementFile gives an empty path and an
// interval of 0. The file readers read each file whole and keep nothing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::size_t kZsAnswerMinSize = 27;
inline constexpr std::size_t kZwnAnswerMinSize = 45;
inline constexpr std::uint8_t kNoAnswerMode = 1;
inline constexpr int kAnnouncementCount = 8;

// "02.11.0A.1B.2C.3D" of six bytes.
std::string MacText(std::span<const std::uint8_t, 6> mac);
// "192.168.1.10" of four bytes.
std::string Ipv4Text(std::span<const std::uint8_t, 4> ip);

// The addresses and ports both answer layouts start with (texts UTF-8).
struct DeviceAddresses {
    std::string mac;
    std::string ip;
    std::string receiverMac;
    std::string receiverIp;
};

// ZSX and ZKX recorders.
struct ZsDeviceState {
    DeviceAddresses addresses;
    std::string sourcePort;
    std::string destinationPort;
    std::uint8_t mode = kNoAnswerMode;
    std::uint8_t secondSetting = 0;  // byte 27; 0 without an answer
};

// ZM4 recorders: the answer and the eight announcement files.
struct ZmDeviceState {
    DeviceAddresses addresses;
    std::string sourcePort;
    std::string destinationPort;
    std::uint8_t mode = kNoAnswerMode;
    std::array<std::string, kAnnouncementCount> announcementPaths;  // Line1..Line8
    std::array<std::uint8_t, 4> intervals{};                         // Line5..Line8
};

// ZWN and Z1W recorders.
struct ZwnDeviceState {
    DeviceAddresses addresses;
    std::uint8_t mode = kNoAnswerMode;
    std::array<std::string, 11> values;  // source, destination, maximum length, Port1..Port8

    static constexpr std::size_t kSourcePort = 0;
    static constexpr std::size_t kDestinationPort = 1;
    static constexpr std::size_t kMaximumLength = 2;
    static constexpr std::size_t kFirstPort = 3;
};

// Pure parsers of an answer file's bytes.
ZsDeviceState ParseZsDeviceState(std::string_view answer);
// `z1w`: unset values are "65535" instead of "".
ZwnDeviceState ParseZwnDeviceState(std::string_view answer, bool z1w);

// An AnnouncementFile's path (cut at its first zero byte, UTF-8) and its
// interval byte; empty and 0 for bytes that are not a whole file.
struct AnnouncementState {
    std::string path;
    std::uint8_t interval = 0;
};
AnnouncementState ParseAnnouncementState(std::string_view bytes);

// The file readers. `deviceId` names the files; ReadZwnDeviceState takes the
// stored 15 characters and tells ZWN from Z1W by the kind letter at position
// 9 ('W' ZWN, anything else Z1W).
ZsDeviceState ReadZsDeviceState(const std::filesystem::path& dataFolder, std::string_view deviceId);
ZmDeviceState ReadZmDeviceState(const std::filesystem::path& dataFolder, std::string_view deviceId);
ZwnDeviceState ReadZwnDeviceState(const std::filesystem::path& dataFolder, std::string_view deviceId);

}  // namespace qv
