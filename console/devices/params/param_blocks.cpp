#include "console/devices/params/param_blocks.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/dotted_bytes.h"
#include "common/ip_checksum.h"

namespace qvconsole::devices {

namespace {

// Parses the four address texts into `out` at the given offsets; false at
// the first that does not parse.
template <std::size_t N>
bool PutAddresses(std::array<std::uint8_t, N>& out, std::string_view mac, std::size_t macAt, std::string_view ipv4,
                  std::size_t ipAt, std::string_view receiverMac, std::size_t receiverMacAt,
                  std::string_view receiverIpv4, std::size_t receiverIpAt) {
    const struct {
        std::string_view text;
        std::size_t at;
        std::size_t count;
        bool hex;
    } parts[] = {{mac, macAt, 6, true}, {ipv4, ipAt, 4, false}, {receiverMac, receiverMacAt, 6, true},
                 {receiverIpv4, receiverIpAt, 4, false}};
    for (const auto& p : parts) {
        const auto bytes = qv::ParseDottedBytes(p.text, p.count, p.hex);
        if (!bytes) return false;
        std::copy(bytes->begin(), bytes->end(), out.begin() + p.at);
    }
    return true;
}

template <std::size_t N>
void PutWord(std::array<std::uint8_t, N>& out, std::size_t at, std::uint16_t value) {
    const auto b = qv::WordToBytesBE(value);
    out[at] = b[0];
    out[at + 1] = b[1];
}

template <std::size_t N>
std::array<std::uint8_t, 4> Four(const std::array<std::uint8_t, N>& in, std::size_t at) {
    return {in[at], in[at + 1], in[at + 2], in[at + 3]};
}

bool NoData(const DeviceParamBlock& reply) { return reply[0] == 0 && reply[1] == 0 && reply[2] == 0 && reply[3] == 0; }

}  // namespace

std::optional<ZwnParamBlock> BuildZwnParamBlock(std::string_view mac, std::string_view ipv4, std::string_view receiverMac,
                                                std::string_view receiverIpv4, std::uint8_t mode,
                                                const NetworkNumbers& numbers) {
    ZwnParamBlock block{};
    if (!PutAddresses(block, mac, 0, ipv4, 6, receiverMac, 10, receiverIpv4, 16)) return std::nullopt;
    block[20] = mode;
    const auto source = Four(block, 6), destination = Four(block, 16);
    auto putChecksum = [&](std::size_t at, std::uint16_t length) {
        const auto sum = qv::IpHeaderChecksumFor(source, destination, length);
        block[at] = sum[0];
        block[at + 1] = sum[1];
    };
    putChecksum(21, 0);
    PutWord(block, 23, numbers.srcPort);
    PutWord(block, 25, numbers.dstPort);
    PutWord(block, 27, numbers.maxLength);
    for (std::size_t i = 0; i < numbers.ports.size(); ++i) PutWord(block, 29 + 2 * i, numbers.ports[i]);
    for (std::uint16_t length = 150; length <= 249; ++length) putChecksum(45 + 2 * (length - 150), length);
    return block;
}

std::optional<UsbDeviceSettings> BuildUsbDeviceSettings(std::string_view mac, std::string_view ipv4,
                                                        std::string_view receiverMac, std::string_view receiverIpv4,
                                                        std::uint16_t srcPort, std::uint16_t dstPort,
                                                        std::uint8_t mode, std::uint16_t frameLength) {
    UsbDeviceSettings block{0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 'P', 'R', 'O'};
    if (!PutAddresses(block, mac, 9, ipv4, 15, receiverMac, 19, receiverIpv4, 25)) return std::nullopt;
    const auto sum = qv::IpHeaderChecksumFor(Four(block, 15), Four(block, 25), frameLength);
    block[29] = sum[0];
    block[30] = sum[1];
    PutWord(block, 31, srcPort);
    PutWord(block, 33, dstPort);
    block[35] = mode;
    block[kLineSettingsAt] = kDefaultLineSettings;
    std::fill(block.begin() + 37, block.begin() + 41, 0x90);
    return block;
}

std::uint8_t E1LineSettings(bool line1Long, bool line2Long) {
    return static_cast<std::uint8_t>((line1Long ? 1 : 0) | (line2Long ? 2 : 0));
}

std::optional<NetworkParams> ReadNetworkParams(const DeviceParamBlock& reply) {
    if (NoData(reply)) return std::nullopt;
    NetworkParams p;
    p.ipv4 = Four(reply, 6);
    std::copy(reply.begin() + 10, reply.begin() + 16, p.receiverMac.begin());
    p.receiverIpv4 = Four(reply, 16);
    p.mode = reply[20];
    p.numbers.srcPort = qv::LoadBe16(reply.data() + 23);
    p.numbers.dstPort = qv::LoadBe16(reply.data() + 25);
    p.numbers.maxLength = qv::LoadBe16(reply.data() + 27);
    for (std::size_t i = 0; i < p.numbers.ports.size(); ++i) p.numbers.ports[i] = qv::LoadBe16(reply.data() + 29 + 2 * i);
    return p;
}

std::optional<UsbParams> ReadUsbParams(const DeviceParamBlock& reply) {
    if (NoData(reply)) return std::nullopt;
    UsbParams p;
    p.ipv4 = Four(reply, 1);
    std::copy(reply.begin() + 5, reply.begin() + 11, p.receiverMac.begin());
    p.receiverIpv4 = Four(reply, 11);
    p.srcPort = qv::LoadBe16(reply.data() + 17);
    p.dstPort = qv::LoadBe16(reply.data() + 19);
    p.mode = reply[21];
    return p;
}

NetworkNumbers NetworkResetNumbers(bool z1w) {
    NetworkNumbers n;
    const std::uint16_t rest = z1w ? 0 : kUnsetValue;
    n.ports = {0, 65000, rest, rest, rest, rest, rest, rest};
    n.srcPort = 5520;
    n.dstPort = 5521;
    n.maxLength = 2000;
    return n;
}

std::uint8_t NetworkResetMode(bool z1w) { return z1w ? kModeEthernet : kModeUsb; }

}  // namespace qvconsole::devices
