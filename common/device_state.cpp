#include "common/device_state.h"

#include <cstdio>

#include "common/byte_order.h"
#include "common/text.h"
#include "platform/fs/file_ops.h"

namespace qv {

namespace {

constexpr std::uint16_t kUnsetValue = 0xFFFF;
constexpr std::size_t kMaxAnnouncementPath = 500;

const std::uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

DeviceAddresses ParseAddresses(std::string_view answer) {
    const std::uint8_t* b = Bytes(answer);
    return {MacText(std::span<const std::uint8_t, 6>(b, 6)), Ipv4Text(std::span<const std::uint8_t, 4>(b + 6, 4)),
            MacText(std::span<const std::uint8_t, 6>(b + 10, 6)),
            Ipv4Text(std::span<const std::uint8_t, 4>(b + 16, 4))};
}

// A file's bytes, or "" when it cannot be read. A name that is not a plain
// file name reads as missing.
std::string FileBytes(const std::filesystem::path& dataFolder, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return {};
    auto bytes = platform::ReadWholeFile(dataFolder / std::string(name));
    return bytes ? std::move(*bytes) : std::string();
}

}  // namespace

std::string MacText(std::span<const std::uint8_t, 6> mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X.%02X.%02X.%02X.%02X.%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::string Ipv4Text(std::span<const std::uint8_t, 4> ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

namespace {

// A 16-bit value's text: "" for the unset value unless `unsetAsNumber`.
std::string ValueText(std::uint16_t value, bool unsetAsNumber) {
    return value == kUnsetValue && !unsetAsNumber ? std::string() : std::to_string(value);
}

}  // namespace

ZsDeviceState ParseZsDeviceState(std::string_view answer) {
    ZsDeviceState state;
    if (answer.size() < kZsAnswerMinSize) return state;
    state.addresses = ParseAddresses(answer);
    state.sourcePort = ValueText(LoadBe16(Bytes(answer) + 22), false);
    state.destinationPort = ValueText(LoadBe16(Bytes(answer) + 24), false);
    state.mode = Bytes(answer)[26];
    state.secondSetting = answer.size() > 27 ? Bytes(answer)[27] : 0;
    return state;
}

ZwnDeviceState ParseZwnDeviceState(std::string_view answer, bool z1w) {
    ZwnDeviceState state;
    if (answer.size() < kZwnAnswerMinSize) return state;
    state.addresses = ParseAddresses(answer);
    state.mode = Bytes(answer)[20];
    for (std::size_t i = 0; i < state.values.size(); ++i) {
        state.values[i] = ValueText(LoadBe16(Bytes(answer) + 23 + 2 * i), z1w);
    }
    return state;
}

AnnouncementState ParseAnnouncementState(std::string_view bytes) {
    if (bytes.size() < 5) return {};
    const auto length = static_cast<std::int32_t>(LoadLe32(bytes.data()));
    if (length < 0 || static_cast<std::size_t>(length) > kMaxAnnouncementPath ||
        bytes.size() < 5 + static_cast<std::size_t>(length))
        return {};
    std::string_view path = bytes.substr(4, static_cast<std::size_t>(length));
    const std::uint8_t interval = Bytes(bytes)[4 + path.size()];
    if (auto zero = path.find('\0'); zero != std::string_view::npos) path = path.substr(0, zero);
    return {Cp1251ToUtf8(path), interval};
}

ZsDeviceState ReadZsDeviceState(const std::filesystem::path& dataFolder, std::string_view deviceId) {
    return ParseZsDeviceState(FileBytes(dataFolder, deviceId));
}

ZmDeviceState ReadZmDeviceState(const std::filesystem::path& dataFolder, std::string_view deviceId) {
    const ZsDeviceState answer = ReadZsDeviceState(dataFolder, deviceId);
    ZmDeviceState state;
    state.addresses = answer.addresses;
    state.sourcePort = answer.sourcePort;
    state.destinationPort = answer.destinationPort;
    state.mode = answer.mode;
    for (int n = 1; n <= kAnnouncementCount; ++n) {
        const AnnouncementState a =
            ParseAnnouncementState(FileBytes(dataFolder, std::string(deviceId) + "Line" + std::to_string(n)));
        state.announcementPaths[n - 1] = a.path;
        if (n >= 5) state.intervals[n - 5] = a.interval;
    }
    return state;
}

ZwnDeviceState ReadZwnDeviceState(const std::filesystem::path& dataFolder, std::string_view deviceId) {
    const bool z1w = !(deviceId.size() >= 9 && deviceId[8] == 'W');
    return ParseZwnDeviceState(FileBytes(dataFolder, deviceId), z1w);
}

}  // namespace qv
