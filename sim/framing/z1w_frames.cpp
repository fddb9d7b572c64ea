#include "sim/framing/z1w_frames.h"

#include <algorithm>

namespace qvsim::net {

namespace {

constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kUdpHeader = 8;
constexpr std::size_t kQueryBytes = 11;
constexpr std::size_t kSettingsCommandBytes = 71;
constexpr std::size_t kSettingsAt = 19;  // in a settings command
constexpr std::size_t kReplyHeadBytes = 11;  // "ANS" and 8 zero bytes

void Put16(Z1wSettings& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<std::uint8_t>(v >> 8);
    s[at + 1] = static_cast<std::uint8_t>(v);
}

bool Holds(std::span<const std::uint8_t> bytes, std::size_t at, const char (&word)[4]) {
    return bytes.size() >= at + 3 && bytes[at] == word[0] && bytes[at + 1] == word[1] && bytes[at + 2] == word[2];
}

}  // namespace

Z1wSettings DefaultZ1wSettings(const Mac& mac, const Ipv4& ip) {
    Z1wSettings s{};
    std::copy(mac.begin(), mac.end(), s.begin());
    std::copy(ip.begin(), ip.end(), s.begin() + 6);
    s[20] = kZ1wMode;
    Put16(s, 23, 5520);
    Put16(s, 25, kZ1wPort);
    Put16(s, 27, 2000);
    Put16(s, 31, 65000);  // Port2; Port1 and Port3 to Port8 stay 0
    return s;
}

std::optional<Z1wCommand> ParseZ1wCommand(std::span<const std::uint8_t> frame, const Mac& own) {
    if (frame.size() < kEthernetHeader + 20 + kUdpHeader) return std::nullopt;
    if (!std::equal(own.begin(), own.end(), frame.begin())) return std::nullopt;
    if (frame[12] != 0x08 || frame[13] != 0x00 || (frame[14] >> 4) != 4) return std::nullopt;
    const std::size_t ipHeader = static_cast<std::size_t>(frame[14] & 0x0F) * 4;
    if (ipHeader < 20 || frame[kEthernetHeader + 9] != 17) return std::nullopt;
    const std::size_t udp = kEthernetHeader + ipHeader;
    if (frame.size() < udp + kUdpHeader) return std::nullopt;
    const std::uint16_t destinationPort = static_cast<std::uint16_t>(frame[udp + 2] << 8 | frame[udp + 3]);
    const std::size_t udpLength = static_cast<std::size_t>(frame[udp + 4] << 8 | frame[udp + 5]);
    if (destinationPort != kZ1wPort || udpLength < kUdpHeader || udp + udpLength > frame.size()) return std::nullopt;
    const auto payload = frame.subspan(udp + kUdpHeader, udpLength - kUdpHeader);

    Z1wCommand c;
    if (payload.size() >= kQueryBytes && Holds(payload, 8, "QUE")) {
        c.type = Z1wCommand::Type::Query;
    } else if (payload.size() >= kSettingsCommandBytes && Holds(payload, 8, "PRO")) {
        c.type = Z1wCommand::Type::Settings;
        std::copy_n(payload.begin() + kSettingsAt, kZ1wWrittenBytes, c.settings.begin());
    } else {
        return std::nullopt;
    }
    std::copy_n(frame.begin() + 6, 6, c.senderMac.begin());
    std::copy_n(frame.begin() + kEthernetHeader + 12, 4, c.senderIp.begin());
    c.senderPort = static_cast<std::uint16_t>(frame[udp] << 8 | frame[udp + 1]);
    return c;
}

Bytes Z1wReply(const Mac& own, const Ipv4& ownIp, const Z1wCommand& command, const Z1wSettings& settings) {
    Bytes payload{'A', 'N', 'S'};
    payload.resize(kReplyHeadBytes, 0);
    payload.insert(payload.end(), settings.begin(), settings.end());
    return UdpFrame(own, command.senderMac, ownIp, command.senderIp, kZ1wPort, command.senderPort, payload);
}

}  // namespace qvsim::net
