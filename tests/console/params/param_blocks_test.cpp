// The parameter blocks byte for byte: the dotted-text parser, the IPv4
// header checksums the blocks carry (checked against the values worked out
// by hand and against a plain big-endian ones' complement sum), the 245- and
// 49-byte blocks, the two read layouts and the reset sets.
#include <gtest/gtest.h>

#include <numeric>

#include "common/dotted_bytes.h"
#include "common/ip_checksum.h"
#include "console/devices/params/param_blocks.h"
#include "tests/console/params/test_host.h"

namespace qvconsole::devices::test {
namespace {

using Addr = std::array<std::uint8_t, 4>;
const Addr kDevice{192, 168, 0, 10};
const Addr kReceiver{192, 168, 0, 1};

// The IPv4 header checksum computed the textbook way: 16-bit words high byte first.
std::uint16_t ReferenceHeaderChecksum(const Addr& src, const Addr& dst, std::uint16_t length) {
    const std::uint8_t h[20] = {0x45, 0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0, 0,
                                0,    30, 17, 0, 0, src[0], src[1], src[2], src[3], dst[0], dst[1], dst[2], dst[3]};
    std::uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += (h[i] << 8) | h[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::string Pair(std::array<std::uint8_t, 2> b) { return Hex(b); }

TEST(DottedBytes, PartsAreCountedAndEachMustBeAByte) {
    struct Case {
        std::string text;
        std::size_t count;
        bool hex;
        std::string bytes;  // "" = refused
    } cases[] = {
        {"192.168.1.10", 4, false, "C0 A8 01 0A"},
        {"0.0.0.0", 4, false, "00 00 00 00"},
        {"+1.-0.2.255", 4, false, "01 00 02 FF"},
        {"192.168.1.300", 4, false, ""},  // not cut to 2C
        {"-1.0.0.0", 4, false, ""},       // not FF
        {"256.0.0.0", 4, false, ""},
        {"192.168.1", 4, false, ""},
        {"1.2.3.4.5", 4, false, ""},
        {"1..2.3", 4, false, ""},
        {"", 4, false, ""},
        {"1.2.3.x", 4, false, ""},
        {"1.2.3.4 ", 4, false, ""},
        {"00.1A.2b.3C.4D.5E", 6, true, "00 1A 2B 3C 4D 5E"},
        {"001a.0.0.0.0.ff", 6, true, "1A 00 00 00 00 FF"},
        {"0.0.0.0.0.0", 6, true, "00 00 00 00 00 00"},
        {"00:1A:2B:3C:4D:5E", 6, true, ""},  // one part
        {"0x1A.00.00.00.00.00", 6, true, ""},
        {"100.00.00.00.00.00", 6, true, ""},  // 0x100
        {"-1.00.00.00.00.00", 6, true, ""},
        {"00.1A.2B.3C.4D", 6, true, ""},
        {"00.1A.2B.3C.4D.5E.6F", 6, true, ""},
        {"", 6, true, ""},
        {"G0.00.00.00.00.00", 6, true, ""},
    };
    for (const Case& c : cases) {
        const auto parsed = qv::ParseDottedBytes(c.text, c.count, c.hex);
        if (c.bytes.empty()) {
            EXPECT_FALSE(parsed) << c.text << " gave " << Hex(*parsed);
        } else {
            EXPECT_TRUE(parsed) << c.text;
            if (parsed) {
                EXPECT_EQ(Hex(*parsed), c.bytes) << c.text;
            }
        }
    }
}

TEST(IpChecksum, HeaderChecksumsOfTheBlocks) {
    EXPECT_EQ(Pair(qv::WordToBytesBE(0xFFFF)), "FF FF");
    EXPECT_EQ(Pair(qv::WordToBytesBE(static_cast<std::uint16_t>(-1))), "FF FF");
    EXPECT_EQ(Pair(qv::WordToBytesBE(5520)), "15 90");
    EXPECT_EQ(Pair(qv::IpHeaderChecksumFor(kDevice, kReceiver, 0)), "1B 92");
    EXPECT_EQ(Pair(qv::IpHeaderChecksumFor(kDevice, kReceiver, 150)), "1A FC");
    EXPECT_EQ(Pair(qv::IpHeaderChecksumFor(kDevice, kReceiver, 249)), "1A 99");
    EXPECT_EQ(Pair(qv::IpHeaderChecksumFor(kDevice, kReceiver, 510)), "19 94");
    EXPECT_EQ(Pair(qv::IpHeaderChecksumFor(kDevice, kReceiver, 190)), "1A D4");
    EXPECT_EQ(Pair(qv::IpHeaderChecksumFor({}, {}, 510)), "9A F0");
    EXPECT_EQ(Pair(qv::IpHeaderChecksumFor({}, {}, 190)), "9C 30");
    const Addr other{10, 200, 3, 77};
    for (std::uint16_t length : {0, 1, 150, 249, 510, 65535}) {
        const std::uint16_t want = ReferenceHeaderChecksum(other, kDevice, length);
        EXPECT_EQ(Pair(qv::IpHeaderChecksumFor(other, kDevice, length)), Pair(qv::WordToBytesBE(want))) << length;
    }
    // A whole header sums to zero with its checksum in place.
    const auto header = qv::Ipv4Header({300, 29, 254, 17, {}, other});
    EXPECT_EQ(qv::IpChecksum(header), 0);
}

NetworkNumbers Numbers() {
    NetworkNumbers n;
    n.ports = {1, 2, 3, 4, 5, 6, 7, kUnsetValue};
    n.srcPort = 5520;
    n.dstPort = 5521;
    n.maxLength = 2000;
    return n;
}

TEST(ZwnParamBlock, FieldsThenTheHundredChecksums) {
    const auto block = BuildZwnParamBlock("00.1A.2B.3C.4D.5E", "192.168.0.10", "00.11.22.33.44.55", "192.168.0.1", 2, Numbers());
    ASSERT_TRUE(block);
    EXPECT_EQ(Hex(std::span(block->data(), 45)),
              "00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 02 1B 92 15 90 15 91 07 D0 "
              "00 01 00 02 00 03 00 04 00 05 00 06 00 07 FF FF");
    for (std::uint16_t length = 150; length <= 249; ++length) {
        const std::size_t at = 45 + 2 * (length - 150);
        EXPECT_EQ(Hex(std::span(block->data() + at, 2)), Pair(qv::WordToBytesBE(ReferenceHeaderChecksum(kDevice, kReceiver, length))))
            << length;
    }
    EXPECT_EQ(Hex(std::span(block->data() + 45, 2)), "1A FC");
    EXPECT_EQ(Hex(std::span(block->data() + 243, 2)), "1A 99");

    // Any address that does not parse refuses the whole block.
    for (auto [mac, ip, rmac, rip] : std::vector<std::array<const char*, 4>>{
             {"", "0.0.0.0", "0.0.0.0.0.0", "0.0.0.0"},
             {"00:1A:2B:3C:4D:5E", "0.0.0.0", "0.0.0.0.0.0", "0.0.0.0"},
             {"00.1A.2B.3C.4D.5E", "192.168.1.300", "0.0.0.0.0.0", "0.0.0.0"},
             {"00.1A.2B.3C.4D.5E", "0.0.0.0", "0x1A.0.0.0.0.0", "0.0.0.0"},
             {"00.1A.2B.3C.4D.5E", "0.0.0.0", "0.0.0.0.0.0", "1.2.3"}})
        EXPECT_FALSE(BuildZwnParamBlock(mac, ip, rmac, rip, 1, Numbers())) << mac << " " << ip << " " << rmac << " " << rip;
}

TEST(UsbDeviceSettings, LeadInAddressesChecksumPortsModeAndTail) {
    const auto zsx = BuildUsbDeviceSettings("00.1A.2B.3C.4D.5E", "192.168.0.10", "00.11.22.33.44.55", "192.168.0.1", 5520,
                                            5521, 2, kZsxZkxFrameLength);
    ASSERT_TRUE(zsx);
    EXPECT_EQ(Hex(*zsx),
              "06 05 04 03 02 01 50 52 4F 00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 19 94 "
              "15 90 15 91 02 0F 90 90 90 90 00 00 00 00 00 00 00 00");
    const auto zm4 = BuildUsbDeviceSettings("00.1A.2B.3C.4D.5E", "192.168.0.10", "00.11.22.33.44.55", "192.168.0.1", 5520,
                                            5521, 2, kZm4FrameLength);
    ASSERT_TRUE(zm4);
    EXPECT_EQ(Hex(std::span(zm4->data() + 29, 2)), "1A D4");
    EXPECT_FALSE(BuildUsbDeviceSettings("00.1A.2B.3C.4D", "0.0.0.0", "0.0.0.0.0.0", "0.0.0.0", 0, 0, 1, 510));
    EXPECT_EQ(E1LineSettings(true, true), 0x03);
    EXPECT_EQ(E1LineSettings(false, false), 0x00);
    EXPECT_EQ(E1LineSettings(true, false), 0x01);
    EXPECT_EQ(E1LineSettings(false, true), 0x02);
}

TEST(DeviceParamBlock, BothLayoutsAndTheNoDataMarker) {
    DeviceParamBlock network{};
    const std::string n = Bytes("5A 57 4E 2D 00 01 C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 02 1B 92 15 90 15 91 07 D0 "
                                "00 01 00 02 00 03 00 04 00 05 00 06 00 07 FF FF");
    std::copy(n.begin(), n.end(), network.begin());
    const auto p = ReadNetworkParams(network);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ipv4, (Addr{192, 168, 0, 10}));
    EXPECT_EQ(Hex(p->receiverMac), "00 11 22 33 44 55");
    EXPECT_EQ(p->receiverIpv4, kReceiver);
    EXPECT_EQ(p->mode, 2);
    EXPECT_EQ(p->numbers.srcPort, 5520);
    EXPECT_EQ(p->numbers.dstPort, 5521);
    EXPECT_EQ(p->numbers.maxLength, 2000);
    EXPECT_EQ(p->numbers.ports, (std::array<std::uint16_t, 8>{1, 2, 3, 4, 5, 6, 7, 0xFFFF}));

    DeviceParamBlock usb{};
    const std::string u = Bytes("01 C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 19 94 15 90 15 91 02 0F");
    std::copy(u.begin(), u.end(), usb.begin());
    const auto q = ReadUsbParams(usb);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->ipv4, kDevice);
    EXPECT_EQ(Hex(q->receiverMac), "00 11 22 33 44 55");
    EXPECT_EQ(q->receiverIpv4, kReceiver);
    EXPECT_EQ(q->srcPort, 5520);
    EXPECT_EQ(q->dstPort, 5521);
    EXPECT_EQ(q->mode, 2);

    DeviceParamBlock none{};
    none[4] = 0x01;  // only bytes 0..3 decide
    EXPECT_FALSE(ReadNetworkParams(none));
    EXPECT_FALSE(ReadUsbParams(none));
}

TEST(ResetSets, ZwnAndZ1wDefaults) {
    const auto zwn = BuildZwnParamBlock("00.1A.2B.3C.4D.5E", kZeroIpv4, kZeroMac, kZeroIpv4, NetworkResetMode(false),
                                        NetworkResetNumbers(false));
    ASSERT_TRUE(zwn);
    EXPECT_EQ(Hex(std::span(zwn->data(), 45)),
              "00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 9C EE 15 90 15 91 07 D0 "
              "00 00 FD E8 FF FF FF FF FF FF FF FF FF FF FF FF");
    const auto z1w = BuildZwnParamBlock("00.1A.2B.3C.4D.5E", kZeroIpv4, kZeroMac, kZeroIpv4, NetworkResetMode(true),
                                        NetworkResetNumbers(true));
    ASSERT_TRUE(z1w);
    EXPECT_EQ(Hex(std::span(z1w->data(), 45)),
              "00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 9C EE 15 90 15 91 07 D0 "
              "00 00 FD E8 00 00 00 00 00 00 00 00 00 00 00 00");
    const auto usb = BuildUsbDeviceSettings("00.1A.2B.3C.4D.5E", kZeroIpv4, kZeroMac, kZeroIpv4, 0, 0, kModeUsb, 510);
    ASSERT_TRUE(usb);
    EXPECT_EQ(Hex(std::span(usb->data() + 15, 26)),
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 9A F0 00 00 00 00 01 0F 90 90 90 90");
}

}  // namespace
}  // namespace qvconsole::devices::test
