// The dispatcher's routing: captured-length bounds, ARP-typed updates,
// device routing before signalling, the signalling port table, which RTP
// frames are recorded (marker bit, extension, UDP lengths, trailer), MAC
// learning, and a ZSX stream carried in frames from byte 44 on.
#include <gtest/gtest.h>

#include "service/capture/readers/e1_readers.h"
#include "sim/framing/zsx_framer.h"
#include "tests/service/network/network_fixture.h"

namespace qvservice::network::test {
namespace {

using qvsim::net::Ipv4;
using qvsim::net::Mac;

const Ipv4 kZm4Ip{10, 0, 0, 44};
const Mac kOtherMac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// Which hook saw a frame.
struct Seen {
    int mgcp = 0, sip = 0, h323 = 0, reply = 0, discovery = 0;
    std::size_t lastLength = 0;
};

class DispatcherTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        DispatchHooks& h = capture_->Dispatcher().hooks;
        h.ParseMgcp = [this](std::span<const std::uint8_t> b) { ++seen_.mgcp, seen_.lastLength = b.size(); };
        h.ParseSip = [this](std::span<const std::uint8_t> b) { ++seen_.sip, seen_.lastLength = b.size(); };
        h.ParseH323 = [this](std::span<const std::uint8_t> b) { ++seen_.h323, seen_.lastLength = b.size(); };
        h.Z1wReply = [this](auto*, std::span<const std::uint8_t>) { ++seen_.reply; };
        h.Z1wDiscovery = [this](auto*, std::span<const std::uint8_t>) { ++seen_.discovery; };
    }

    // A UDP frame of exactly `length` bytes from `source`.
    static Bytes Udp(const Ipv4& source, std::uint16_t from, std::uint16_t to, std::size_t length) {
        Bytes payload(length > 42 ? length - 42 : 0, 0x11);
        Bytes f = qvsim::net::UdpFrame(kOtherMac, qvsim::net::kComputerMac, source, kComputerIp, from, to, payload);
        f.resize(length);
        return f;
    }

    Seen seen_;
};

TEST_F(DispatcherTest, CapturedLengthsFrom49To1799AreHandled) {
    auto& trace = TraceKind(qv::DeviceKind::ZM4, 45);
    form_.Network.Registry.AddLineDevice("KOLVEN_ZM40001", kZm4Ip);
    for (std::size_t length : {48u, 49u, 1799u, 1800u}) Process(Udp(kZm4Ip, 5521, 5522, length));
    std::lock_guard lock(trace.mutex);
    EXPECT_EQ(trace.payloadSizes, (std::vector<std::size_t>{49 - 44, 1799 - 44}));
}

TEST_F(DispatcherTest, ANetworkModeZm4GetsItsFrameEvenOnPort5060) {
    auto& trace = TraceKind(qv::DeviceKind::ZM4, 204);
    form_.Network.Registry.AddLineDevice("KOLVEN_ZM40001", kZm4Ip);
    Process(Udp(kZm4Ip, 5060, 5060, 204));
    EXPECT_EQ(seen_.sip, 0);
    std::lock_guard lock(trace.mutex);
    EXPECT_EQ(trace.payloadSizes, std::vector<std::size_t>{160});
}

struct PortCase {
    std::uint16_t from, to;
    std::size_t length;
    int mgcp, sip, h323;
};

class PortTableTest : public DispatcherTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTableTest, SignallingGoesToItsParser) {
    const PortCase c = GetParam();
    Process(Udp({10, 0, 0, 77}, c.from, c.to, c.length));
    EXPECT_EQ(seen_.mgcp, c.mgcp);
    EXPECT_EQ(seen_.sip, c.sip);
    EXPECT_EQ(seen_.h323, c.h323);
    if (c.mgcp + c.sip + c.h323) {
        EXPECT_EQ(seen_.lastLength, c.length - 42);
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, PortTableTest,
                         ::testing::Values(PortCase{2427, 2727, 100, 1, 0, 0}, PortCase{2727, 2427, 100, 1, 0, 0},
                                           PortCase{2427, 5060, 100, 0, 1, 0}, PortCase{5060, 1720, 100, 0, 1, 0},
                                           PortCase{1720, 30000, 100, 0, 0, 1}, PortCase{40000, 5060, 55, 0, 1, 0},
                                           PortCase{5060, 1720, 54, 0, 0, 0}, PortCase{2427, 2427, 100, 0, 0, 0}));

struct RtpCase {
    const char* name;
    std::uint8_t firstByte, secondByte;
    int udpLengthDelta;  // added to the true UDP length
    std::size_t cut;     // bytes cut off the frame's end
    bool recorded;
};

class RtpFilterTest : public NetworkTest, public ::testing::WithParamInterface<RtpCase> {};

TEST_P(RtpFilterTest, OnlyWholeRtpPacketsWithTheirTrailerAreRecorded) {
    const RtpCase c = GetParam();
    KnowZwn();
    CallPlan call = Call(10000, 20000, {192, 168, 1, 10}, {192, 168, 1, 20}, 50);
    for (auto& f : qvsim::net::CallFrames(call)) {
        f.bytes[42] = c.firstByte;
        f.bytes[43] = c.secondByte;
        const int udp = (f.bytes[38] << 8 | f.bytes[39]) + c.udpLengthDelta;
        f.bytes[38] = static_cast<std::uint8_t>(udp >> 8);
        f.bytes[39] = static_cast<std::uint8_t>(udp);
        f.bytes.resize(f.bytes.size() - c.cut);
        Process(f.bytes);
    }
    EXPECT_EQ(Streams(), c.recorded ? 1u : 0u);
    EXPECT_EQ(Files('3').size(), c.recorded ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RtpFilterTest,
    ::testing::Values(RtpCase{"plain", 0x80, 8, 0, 0, true}, RtpCase{"marker", 0x80, 0x88, 0, 0, true},
                      RtpCase{"extension", 0x90, 8, 0, 0, false}, RtpCase{"padding", 0xA0, 8, 0, 0, false},
                      RtpCase{"csrc", 0x81, 8, 0, 0, false}, RtpCase{"payload type 9", 0x80, 9, 0, 0, false},
                      RtpCase{"UDP length beyond the frame", 0x80, 8, 9, 0, false},
                      RtpCase{"UDP length below the RTP header", 0x80, 8, -160, 0, false},
                      RtpCase{"no UDP payload at all", 0x80, 8, -161, 0, false},
                      RtpCase{"trailer missing", 0x80, 8, 0, 8, false},
                      RtpCase{"trailer cut", 0x80, 8, 0, 1, false}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(DispatcherTest, ArpFramesOfMakerRecordersUpdateByDeviceNumber) {
    ASSERT_TRUE(form_.Network.Registry.AddZWNDevice(kZwnId, {0x00, 0x4B, 0x4F, 0x49}));
    ASSERT_TRUE(form_.Network.Registry.WatchZWNDevice(kZwnId, {0x00, 0x4B, 0x4F, 0x49}));
    // "Z1WK" with device bytes nobody has: nothing changes.
    Process(qvsim::net::ArpAnnouncement({'Z', '1', 'W', 'K', 0x07, 0x07}, {10, 0, 0, 9}));
    EXPECT_EQ(form_.Network.Registry.AddressListCopy()[0].ipv4, (Ipv4{0, 0, 0, 0}));
    EXPECT_EQ(form_.Network.Registry.OnlineListCopy()[0].lastSeen, 0u);
    EXPECT_EQ(seen_.discovery, 1);  // a Z1W frame goes on to the Z1W steps
    // The ZWN's own announcement (prefix and 'I'): address and last-seen time.
    Process(qvsim::net::ArpAnnouncement(kZwnMac, kZwnIp));
    EXPECT_EQ(form_.Network.Registry.AddressListCopy()[0].ipv4, kZwnIp);
    EXPECT_EQ(form_.Network.Registry.OnlineListCopy()[0].lastSeen, static_cast<std::uint32_t>(clock_.NowMs()));
    EXPECT_EQ(seen_.discovery, 1);  // a ZWN is not a Z1W
    // Another maker prefix is not the maker's.
    Process(qvsim::net::ArpAnnouncement({0x00, 0x4B, 0x50, 'I', 0x01, 0x2C}, {10, 0, 0, 99}));
    EXPECT_EQ(form_.Network.Registry.AddressListCopy()[0].ipv4, kZwnIp);
}

TEST_F(DispatcherTest, ZkPresenceFramesAndFramesOfAWatchedAddressRefreshLastSeen) {
    form_.Network.Registry.WatchLineDevice("KOLVEN_ZK00001", {10, 0, 0, 30});
    clock_.Advance(500);
    Process(qvsim::net::ArpAnnouncement({'Z', 'K', '8', '-', 0, 1}, {10, 0, 0, 30}));
    EXPECT_EQ(form_.Network.Registry.OnlineListCopy()[0].lastSeen, static_cast<std::uint32_t>(clock_.NowMs()));
    clock_.Advance(500);
    Process(Udp({10, 0, 0, 30}, 1000, 2000, 80));
    EXPECT_EQ(form_.Network.Registry.OnlineListCopy()[0].lastSeen, static_cast<std::uint32_t>(clock_.NowMs()));
}

TEST_F(DispatcherTest, TheFirstFrameAndEveryThirdTeachAHardwareAddress) {
    ASSERT_TRUE(form_.Network.Registry.AddZWNDevice(kZwnId, {0x00, 0x4B, 0x4F, 0x49}));
    auto carrying = [](const Ipv4& from) {
        Bytes f = Udp(from, 7000, 7001, 80);
        std::copy(kZwnMac.begin(), kZwnMac.end(), f.begin() + 42);
        return f;
    };
    // Frame 1 (the first) teaches; frames 2 and 3 count; frame 4 (the third after) teaches.
    Process(carrying({10, 0, 0, 61}));
    EXPECT_EQ(form_.Network.Registry.AddressListCopy()[0].ipv4, (Ipv4{10, 0, 0, 61}));
    Process(carrying({10, 0, 0, 62}));
    Process(carrying({10, 0, 0, 63}));
    EXPECT_EQ(form_.Network.Registry.AddressListCopy()[0].ipv4, (Ipv4{10, 0, 0, 61}));
    Process(carrying({10, 0, 0, 64}));
    EXPECT_EQ(form_.Network.Registry.AddressListCopy()[0].ipv4, (Ipv4{10, 0, 0, 64}));
}

TEST_F(DispatcherTest, AnAnswerFromAZ1wGoesToItsReplyStepAndReadingGoesOn) {
    Bytes f = Udp({10, 0, 0, 70}, 5521, 5520, 120);
    f[42] = 'A', f[43] = 'N', f[44] = 'S';
    Process(f);
    EXPECT_EQ(seen_.reply, 1);
}

// A ZSX in network mode: its stream, cut into frames, from byte 44 on.
std::uint8_t Ch1(int frame, int line) {
    std::uint32_t x = static_cast<std::uint32_t>(frame) * 2654435761u ^ static_cast<std::uint32_t>(line) * 40503u;
    return static_cast<std::uint8_t>(0x60 + (x ^ x >> 15) % 0x90);
}
std::uint8_t Ch2(int frame, int line) { return Ch1(frame + 7, line); }

TEST_F(DispatcherTest, AZsxStreamCarriedFromByte44GivesItsUsbRecordings) {
    readers::RegisterE1NetworkProcessors(form_.Network.Registry.ProcessorKinds());
    qv::test::WriteFileBytes(DataFolder() / "ZS", qv::NewSlotFileContent(qv::SlotFileKind::ZS));
    const std::string id = "KOLVEN_ZS0X0001";
    const Ipv4 ip{10, 0, 0, 20};
    auto slot = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
    ASSERT_TRUE(slot);
    ASSERT_TRUE(slot->WriteText(0, qv::SlotField::DeviceId, 0, id));
    ASSERT_TRUE(slot->WriteText(0, qv::SlotField::LineName, 2, "L3"));
    ASSERT_TRUE(slot->WriteByte(0, qv::SlotField::IdleByte1, 0, 0x54));
    ASSERT_TRUE(slot->WriteByte(0, qv::SlotField::IdleByte2, 0, 0x54));
    form_.Network.Registry.AddLineDevice(id, ip);

    Bytes stream;
    const int line = 3, from = 1000, to = 9000, end = 18000;
    for (int n = 0; n < end; ++n) {
        std::array<qvsim::ZsLinePair, qvsim::kZsLines> pairs;
        for (auto& p : pairs) p = {0x54, 0x54};
        if (n >= from && n < to) pairs[line - 1] = {Ch1(n, line), Ch2(n, line)};
        auto f = qvsim::BuildZsxFrame(pairs, 0x7E, 0x7E);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    for (std::size_t at = 0; at < stream.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, stream.size() - at);
        Bytes payload(stream.begin() + static_cast<std::ptrdiff_t>(at),
                      stream.begin() + static_cast<std::ptrdiff_t>(at + n));
        // 44 bytes of headers: UDP from the recorder with two bytes ahead of its payload.
        payload.insert(payload.begin(), {0, 0});
        Process(qvsim::net::UdpFrame(kOtherMac, qvsim::net::kComputerMac, ip, kComputerIp, 5060, 5060, payload));
    }
    EXPECT_EQ(seen_.sip, 0);
    ASSERT_TRUE(form_.RenFile.Drain(20s));
    auto files = Files('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    EXPECT_NE(files[0].filename().string().find(id + " - 3.wav"), std::string::npos) << files[0];
    const std::string bytes = qv::test::ReadFileBytes(files[0]);
    ASSERT_GT(bytes.size(), qv::kAlawWavHeaderSize + 16000);
    // The call's own bytes are in it, as the USB reader records them.
    Bytes expected;
    for (int n = from + 32; n < from + 32 + 4000; ++n) {
        expected.push_back(Ch1(n, line));
        expected.push_back(Ch2(n, line));
    }
    const Bytes audio(bytes.begin() + qv::kAlawWavHeaderSize, bytes.end());
    EXPECT_TRUE(std::search(audio.begin(), audio.end(), expected.begin(), expected.end()) == audio.begin())
        << audio.size() << " bytes, first " << int(audio[0]) << " " << int(audio[1]) << " expected " << int(expected[0])
        << " " << int(expected[1]) << ", found at "
        << std::search(audio.begin(), audio.end(), expected.begin(), expected.begin() + 64) - audio.begin();
}

}  // namespace
}  // namespace qvservice::network::test
