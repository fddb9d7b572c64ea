#include "common/device_answer_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/byte_order.h"

namespace qv {

namespace {

// Answer fields, one list for the accessors (offsets within the answer).
constexpr std::size_t kRecorderMac = 0;
constexpr std::size_t kRecorderIp = 6;
constexpr std::size_t kReceiverMac = 10;
constexpr std::size_t kReceiverIp = 16;
constexpr std::size_t kChecksum = 20;
constexpr std::size_t kSourcePort = 22;
constexpr std::size_t kDestinationPort = 24;
constexpr std::size_t kMode = 26;
constexpr std::size_t kZm4Offset = 28;

constexpr std::uint8_t kSettingsHead[9] = {6, 5, 4, 3, 2, 1, 'P', 'R', 'O'};
constexpr std::size_t kZm4Marker = 36;   // 0xFF in the ZM4 form
constexpr std::size_t kZm4OffsetInBlock = 37;

template <std::size_t N>
std::array<std::uint8_t, N> Slice(const std::uint8_t* p) {
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), p, N);
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

Result<DeviceAnswer> DeviceAnswer::Parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kDeviceAnswerSize)
        return Fail("device answer of " + std::to_string(bytes.size()) + " bytes is truncated (27 needed)");
    if (bytes.size() > kDeviceAnswerFileSize)
        return Fail("device answer of " + std::to_string(bytes.size()) + " bytes (at most 32)");
    DeviceAnswer a;
    std::copy(bytes.begin(), bytes.end(), a.bytes_.begin());
    return a;
}

Mac DeviceAnswer::recorderMac() const { return Slice<6>(bytes_.data() + kRecorderMac); }
Ipv4 DeviceAnswer::recorderIp() const { return Slice<4>(bytes_.data() + kRecorderIp); }
Mac DeviceAnswer::receiverMac() const { return Slice<6>(bytes_.data() + kReceiverMac); }
Ipv4 DeviceAnswer::receiverIp() const { return Slice<4>(bytes_.data() + kReceiverIp); }
std::uint16_t DeviceAnswer::checksum() const { return LoadBe16(bytes_.data() + kChecksum); }
std::uint16_t DeviceAnswer::sourcePort() const { return LoadBe16(bytes_.data() + kSourcePort); }
std::uint16_t DeviceAnswer::destinationPort() const { return LoadBe16(bytes_.data() + kDestinationPort); }
std::uint8_t DeviceAnswer::mode() const { return bytes_[kMode]; }
std::array<std::uint8_t, 4> DeviceAnswer::zm4Offset() const { return Slice<4>(bytes_.data() + kZm4Offset); }

std::string DeviceAnswer::Zm4OffsetText() const {
    char text[9];
    const auto o = zm4Offset();
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", o[0], o[1], o[2], o[3]);
    return text;
}

std::string DeviceAnswer::IpText() const {
    const auto ip = recorderIp();
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

Result<UsbDeviceSettings> UsbDeviceSettings::Parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kUsbDeviceSettingsSize)
        return Fail("device parameter block of " + std::to_string(bytes.size()) + " bytes (49 expected)");
    if (std::memcmp(bytes.data(), kSettingsHead, sizeof kSettingsHead) != 0)
        return Fail("device parameter block without the head 06 05 04 03 02 01 \"PRO\"");
    UsbDeviceSettings s;
    std::copy(bytes.begin(), bytes.end(), s.bytes_.begin());
    return s;
}

Ipv4 UsbDeviceSettings::recorderIp() const { return Slice<4>(bytes_.data() + kAnswerOffsetInBlock + kRecorderIp); }

std::array<std::uint8_t, kDeviceAnswerFileSize> UsbDeviceSettings::AnswerBytes() const {
    return Slice<kDeviceAnswerFileSize>(bytes_.data() + kAnswerOffsetInBlock);
}

UsbDeviceSettings UsbDeviceSettings::WithZm4Offset(const std::array<std::uint8_t, 4>& offset) const {
    UsbDeviceSettings s = *this;
    s.bytes_[kZm4Marker] = 0xFF;
    std::copy(offset.begin(), offset.end(), s.bytes_.begin() + kZm4OffsetInBlock);
    return s;
}

ScannedAnswer ScanDeviceAnswer(std::span<const std::uint8_t> received, std::size_t answerSize) {
    ScannedAnswer out;
    answerSize = std::min(answerSize, out.bytes.size());
    static constexpr std::uint8_t kAns[3] = {'A', 'N', 'S'};
    const auto it = std::search(received.begin(), received.end(), std::begin(kAns), std::end(kAns));
    if (it == received.end()) return out;
    out.found = true;
    const auto from = it + 3;
    out.received = std::min<std::size_t>(answerSize, static_cast<std::size_t>(received.end() - from));
    std::copy_n(from, out.received, out.bytes.begin());
    return out;
}

Result<std::array<std::uint8_t, 4>> ParseZm4OffsetText(std::string_view text) {
    if (text.size() < 8) return Fail("offset.txt holds fewer than 8 characters");
    std::array<std::uint8_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const int hi = HexValue(text[2 * i]);
        const int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return Fail("offset.txt holds characters that are not hexadecimal");
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

}  // namespace qv
