#include "common/device_answer_file.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;
using namespace std::string_literals;

namespace {

std::vector<std::uint8_t> V(const std::string& s) { return {s.begin(), s.end()}; }

// A UsbDeviceSettings block: head, recorder MAC 00 11 22 33 44 55, recorder
// 192.168.1.10, receiver MAC 66 77 88 99 AA BB, receiver 192.168.1.1,
// checksum 12 34, ports 5000 -> 5538, mode 2 (Ethernet), then settings 36..48.
const std::string kBlock =
    "\x06\x05\x04\x03\x02\x01" "PRO"
    "\x00\x11\x22\x33\x44\x55" "\xC0\xA8\x01\x0A"
    "\x66\x77\x88\x99\xAA\xBB" "\xC0\xA8\x01\x01"
    "\x12\x34" "\x13\x88" "\x15\xA2" "\x02"
    "\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D"s;

}  // namespace

TEST(UsbDeviceSettings, AccessorsAgainstAGoldenBlock) {
    ASSERT_EQ(kBlock.size(), 49u);
    auto s = UsbDeviceSettings::Parse(V(kBlock));
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->mode(), 2);
    EXPECT_EQ(s->recorderIp(), (Ipv4{192, 168, 1, 10}));
    const auto answer = s->AnswerBytes();
    EXPECT_EQ(std::string(answer.begin(), answer.end()), kBlock.substr(9, 32));
}

TEST(UsbDeviceSettings, Zm4Form) {
    auto s = UsbDeviceSettings::Parse(V(kBlock));
    ASSERT_TRUE(s);
    const auto zm4 = s->WithZm4Offset({0x01, 0xA0, 0x00, 0xFF});
    std::string expected = kBlock;
    expected.replace(36, 5, "\xFF\x01\xA0\x00\xFF"s);
    EXPECT_EQ(std::string(zm4.bytes().begin(), zm4.bytes().end()), expected);
}

TEST(UsbDeviceSettings, RejectsBadBlocks) {
    EXPECT_FALSE(UsbDeviceSettings::Parse(V(kBlock.substr(0, 48))));
    EXPECT_FALSE(UsbDeviceSettings::Parse(V(kBlock + "x")));
    std::string wrongHead = kBlock;
    wrongHead[6] = 'Q';
    EXPECT_FALSE(UsbDeviceSettings::Parse(V(wrongHead)));
}

TEST(DeviceAnswer, FieldsOfTheAnswerFile) {
    // The file after a write alone: block bytes 9..40.
    auto a = DeviceAnswer::Parse(V(kBlock.substr(9, 32)));
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->recorderMac(), (Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(a->recorderIp(), (Ipv4{192, 168, 1, 10}));
    EXPECT_EQ(a->IpText(), "192.168.1.10");
    EXPECT_EQ(a->receiverMac(), (Mac{0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}));
    EXPECT_EQ(a->receiverIp(), (Ipv4{192, 168, 1, 1}));
    EXPECT_EQ(a->checksum(), 0x1234);
    EXPECT_EQ(a->sourcePort(), 5000);
    EXPECT_EQ(a->destinationPort(), 5538);
    EXPECT_EQ(a->mode(), 2);
    EXPECT_TRUE(a->IsNetworkMode());
    EXPECT_EQ(a->zm4Offset(), (std::array<std::uint8_t, 4>{0x22, 0x23, 0x24, 0x25}));
}

TEST(DeviceAnswer, ZsxAnswerOfTwentySevenBytes) {
    std::string answer = kBlock.substr(9, 27);
    answer[26] = '\x01';
    auto a = DeviceAnswer::Parse(V(answer));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->mode(), 1);
    EXPECT_FALSE(a->IsNetworkMode());
    const auto file = a->FileBytes();
    EXPECT_EQ(std::string(file.begin(), file.end()), answer + std::string(5, '\0'));
}

TEST(DeviceAnswer, ShortOrLongFilesAreNoAnswer) {
    EXPECT_FALSE(DeviceAnswer::Parse(V("")));
    EXPECT_FALSE(DeviceAnswer::Parse(V(kBlock.substr(9, 26))));
    EXPECT_FALSE(DeviceAnswer::Parse(V(kBlock.substr(0, 33))));
}

TEST(DeviceAnswer, Zm4OffsetText) {
    std::string answer = kBlock.substr(9, 28) + "\x01\xA0\x00\xFF"s;
    auto a = DeviceAnswer::Parse(V(answer));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Zm4OffsetText(), "01A000FF");
    auto back = ParseZm4OffsetText("01A000FF");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::array<std::uint8_t, 4>{0x01, 0xA0, 0x00, 0xFF}));
    EXPECT_TRUE(ParseZm4OffsetText("01a000ff"));
    EXPECT_FALSE(ParseZm4OffsetText("01A0G0FF"));
    EXPECT_FALSE(ParseZm4OffsetText("01A"));
}

TEST(DeviceAnswer, ScanFindsTheAnswerAfterTheFirstAns) {
    const std::string answer = kBlock.substr(9, 27);
    struct Case {
        const char* what;
        std::string received;
        bool found;
        std::size_t bytes;
        std::string expectStart;
    };
    const Case cases[] = {
        {"stream bytes, then the answer", "\x80\x80xANS" + answer + "tail", true, 27, answer},
        {"ANS twice: the second is part of the answer", "ANSANS" + answer.substr(0, 24), true, 27,
         "ANS" + answer.substr(0, 24)},
        {"a stray A before ANS", "AANS" + answer, true, 27, answer},
        {"answer cut short", "ANS" + answer.substr(0, 10), true, 10, answer.substr(0, 10)},
        {"no ANS", "ANxANxAS" + answer, false, 0, ""},
        {"nothing", "", false, 0, ""},
    };
    for (const Case& c : cases) {
        const ScannedAnswer s = ScanDeviceAnswer(V(c.received), kDeviceAnswerSize);
        EXPECT_EQ(s.found, c.found) << c.what;
        EXPECT_EQ(s.received, c.bytes) << c.what;
        EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.begin() + c.expectStart.size()), c.expectStart) << c.what;
        EXPECT_EQ(s.Complete(kDeviceAnswerSize), c.bytes == 27) << c.what;
        for (std::size_t i = c.bytes; i < s.bytes.size(); ++i) EXPECT_EQ(s.bytes[i], 0) << c.what << " byte " << i;
    }
    // A ZM4 answers 32 bytes.
    const ScannedAnswer zm4 = ScanDeviceAnswer(V("ANS" + kBlock.substr(9, 32)), 32);
    EXPECT_TRUE(zm4.Complete(32));
}
