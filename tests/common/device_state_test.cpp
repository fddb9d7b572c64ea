#include "common/device_state.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "tests/support/temp_folder.h"

using namespace qv;
using namespace std::string_literals;

namespace {

// A ZSX answer: recorder MAC 02 11 0A 1B 2C 3D, recorder 192.168.1.10,
// receiver MAC 00 1F 2E 3D 4C 5B, receiver 10.0.0.254, checksum, source
// port 5000, destination port unset (FF FF), mode 2, line lengths 3, offset.
const std::string kZsxAnswer =
    "\x02\x11\x0A\x1B\x2C\x3D" "\xC0\xA8\x01\x0A"
    "\x00\x1F\x2E\x3D\x4C\x5B" "\x0A\x00\x00\xFE"
    "\xAB\xCD" "\x13\x88" "\xFF\xFF" "\x02" "\x03" "\x00\x00\x00\x00"s;

// A ZWN answer's first 45 bytes: addresses, mode 3 at 20, checksum, then
// source port 5004, destination 5005, maximum length 600, Port1 = 0,
// Port2 = 1, Port3..Port8 unset.
std::string ZwnAnswer(std::size_t size) {
    std::string a =
        "\x00\x01\x02\x03\x04\x05" "\x7F\x00\x00\x01"
        "\xFA\xFB\xFC\xFD\xFE\xFF" "\xFF\xFF\xFF\xFF"
        "\x03" "\x11\x22"
        "\x13\x8C" "\x13\x8D" "\x02\x58" "\x00\x00" "\x00\x01"s;
    for (int i = 0; i < 6; ++i) a += "\xFF\xFF"s;
    a.resize(size, '\x5A');
    return a;
}

// An AnnouncementFile: length (little-endian), path, interval byte.
std::string Announcement(const std::string& path, std::uint8_t interval) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(path.size() >> (8 * i));
    return out + path + static_cast<char>(interval);
}

class DeviceStateFiles : public ::testing::Test {
protected:
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    test::TempFolder folder_{"devstate"};
};

}  // namespace

TEST(DeviceStateText, MacAndIpForms) {
    const std::array<std::uint8_t, 6> mac{0x02, 0x11, 0x0A, 0x1B, 0x2C, 0x3D};
    EXPECT_EQ(MacText(mac), "02.11.0A.1B.2C.3D");
    const std::array<std::uint8_t, 6> zeros{};
    EXPECT_EQ(MacText(zeros), "00.00.00.00.00.00");
    const std::array<std::uint8_t, 4> ip{192, 168, 1, 10};
    EXPECT_EQ(Ipv4Text(ip), "192.168.1.10");
    const std::array<std::uint8_t, 4> top{255, 255, 255, 255};
    EXPECT_EQ(Ipv4Text(top), "255.255.255.255");
}

TEST(DeviceState, GoldenZsxAnswer) {
    const ZsDeviceState s = ParseZsDeviceState(kZsxAnswer);
    EXPECT_EQ(s.addresses.mac, "02.11.0A.1B.2C.3D");
    EXPECT_EQ(s.addresses.ip, "192.168.1.10");
    EXPECT_EQ(s.addresses.receiverMac, "00.1F.2E.3D.4C.5B");
    EXPECT_EQ(s.addresses.receiverIp, "10.0.0.254");
    EXPECT_EQ(s.sourcePort, "5000");
    EXPECT_EQ(s.destinationPort, "") << "unset";
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(s.secondSetting, 3);
}

TEST(DeviceState, ZwnAndZ1wUnsetValues) {
    struct Case {
        bool z1w;
        std::string unset;
    };
    for (const Case& c : {Case{false, ""}, Case{true, "65535"}}) {
        for (std::size_t size : {std::size_t(45), std::size_t(58), std::size_t(206)}) {
            const ZwnDeviceState s = ParseZwnDeviceState(ZwnAnswer(size), c.z1w);
            EXPECT_EQ(s.addresses.mac, "00.01.02.03.04.05");
            EXPECT_EQ(s.addresses.ip, "127.0.0.1");
            EXPECT_EQ(s.addresses.receiverMac, "FA.FB.FC.FD.FE.FF");
            EXPECT_EQ(s.addresses.receiverIp, "255.255.255.255");
            EXPECT_EQ(s.mode, 3);
            const std::array<std::string, 11> expected{"5004", "5005", "600", "0", "1", c.unset, c.unset,
                                                       c.unset, c.unset, c.unset, c.unset};
            EXPECT_EQ(s.values, expected) << "z1w " << c.z1w << " size " << size;
        }
    }
}

TEST(DeviceState, ShortAnswersCountAsNone) {
    // Below the bytes each layout interprets: empty texts and mode 1.
    for (std::size_t size : {std::size_t(0), std::size_t(10), std::size_t(26)}) {
        const ZsDeviceState s = ParseZsDeviceState(kZsxAnswer.substr(0, size));
        EXPECT_EQ(s.addresses.mac, "");
        EXPECT_EQ(s.sourcePort, "");
        EXPECT_EQ(s.mode, 1);
        EXPECT_EQ(s.secondSetting, 0);
    }
    // 27 bytes: everything but the second setting byte.
    const ZsDeviceState s27 = ParseZsDeviceState(kZsxAnswer.substr(0, 27));
    EXPECT_EQ(s27.mode, 2);
    EXPECT_EQ(s27.secondSetting, 0);
    for (std::size_t size : {std::size_t(10), std::size_t(44)}) {
        const ZwnDeviceState s = ParseZwnDeviceState(ZwnAnswer(size), true);
        EXPECT_EQ(s.addresses.ip, "");
        EXPECT_EQ(s.mode, 1);
        for (const std::string& v : s.values) EXPECT_EQ(v, "");
    }
}

TEST(DeviceState, AnnouncementFiles) {
    EXPECT_EQ(ParseAnnouncementState(Announcement("C:/a.wav", 7)).path, "C:/a.wav");
    EXPECT_EQ(ParseAnnouncementState(Announcement("C:/a.wav", 7)).interval, 7);
    // The path ends at its first zero byte.
    EXPECT_EQ(ParseAnnouncementState(Announcement("ab\0cd"s, 1)).path, "ab");
    // Windows-1251 paths become UTF-8.
    EXPECT_EQ(ParseAnnouncementState(Announcement("\xEF\xF0\xE8\xE2\xE5\xF2.wav", 0)).path,
              "привет.wav");
    // Truncated, negative or absurd lengths: nothing.
    for (const std::string& bad : {""s, "\x05\x00\x00\x00"s + "abc", "\xFF\xFF\xFF\xFF"s + "x",
                                   "\xF5\x01\x00\x00"s + std::string(502, 'a'), "\x03\x00\x00\x00"s + "abc"}) {
        const AnnouncementState a = ParseAnnouncementState(bad);
        EXPECT_EQ(a.path, "");
        EXPECT_EQ(a.interval, 0);
    }
}

TEST_F(DeviceStateFiles, Zm4WithOnlyLine2AndLine6) {
    const std::string id = "KOLVEN_0M400006";
    std::string answer = kZsxAnswer;
    answer[26] = 3;
    Write(id, answer);
    Write(id + "Line2", Announcement("/srv/in2.wav", 9));
    Write(id + "Line6", Announcement("/srv/out2.wav", 12));
    const ZmDeviceState s = ReadZmDeviceState(folder_.path(), id);
    EXPECT_EQ(s.addresses.mac, "02.11.0A.1B.2C.3D");
    EXPECT_EQ(s.sourcePort, "5000");
    EXPECT_EQ(s.mode, 3);
    const std::array<std::string, 8> paths{"", "/srv/in2.wav", "", "", "", "/srv/out2.wav", "", ""};
    EXPECT_EQ(s.announcementPaths, paths);
    EXPECT_EQ(s.intervals, (std::array<std::uint8_t, 4>{0, 12, 0, 0}));
}

TEST_F(DeviceStateFiles, MissingAndTenByteAnswerFiles) {
    Write("KOLVEN_0S0X0010", kZsxAnswer.substr(0, 10));
    Write("KOLVEN_0W000011", ZwnAnswer(10));
    for (const std::string id : {"KOLVEN_0S0X0009", "KOLVEN_0S0X0010"}) {
        const ZsDeviceState s = ReadZsDeviceState(folder_.path(), id);
        EXPECT_EQ(s.addresses.mac, "") << id;
        EXPECT_EQ(s.addresses.receiverIp, "") << id;
        EXPECT_EQ(s.destinationPort, "") << id;
        EXPECT_EQ(s.mode, 1) << id;
        const ZmDeviceState m = ReadZmDeviceState(folder_.path(), id);
        EXPECT_EQ(m.addresses.ip, "") << id;
        EXPECT_EQ(m.mode, 1) << id;
    }
    for (const std::string id : {"KOLVEN_0W000012", "KOLVEN_0W000011", "KOLVEN_01000012"}) {
        const ZwnDeviceState s = ReadZwnDeviceState(folder_.path(), id);
        EXPECT_EQ(s.addresses.mac, "") << id;
        EXPECT_EQ(s.mode, 1) << id;
        for (const std::string& v : s.values) EXPECT_EQ(v, "") << id;
    }
}

TEST_F(DeviceStateFiles, TheKindLetterTellsZwnFromZ1w) {
    Write("KOLVEN_0W000007", ZwnAnswer(206));
    Write("KOLVEN_01000008", ZwnAnswer(58));
    EXPECT_EQ(ReadZwnDeviceState(folder_.path(), "KOLVEN_0W000007").values[10], "");
    EXPECT_EQ(ReadZwnDeviceState(folder_.path(), "KOLVEN_01000008").values[10], "65535");
    // A name that is not a plain file name reads as missing.
    Write("x", ZwnAnswer(45));
    EXPECT_EQ(ReadZwnDeviceState(folder_.path(), "../" + folder_.path().filename().string() + "/x").mode, 1);
}
