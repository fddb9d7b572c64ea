// The simulated network recorders' Ethernet side, without a network: the
// Z1W's command frames and reply, its announcements and answers as a
// DeviceSim, and a ZWN in mode 2 forwarding over Ethernet instead of USB.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/device_sim.h"
#include "sim/framing/network_frames.h"
#include "sim/framing/z1w_frames.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace qvsim;
using net::Bytes;

const net::Mac kZ1wMac{'Z', '1', 'W', 'K', 0x00, 0x05};
const net::Ipv4 kZ1wIp{192, 168, 0, 40};
const net::Mac kNoMac{};
const net::Ipv4 kNoIp{};

// A command as the recording computer injects it: from hardware address 0
// and 0.0.0.0, UDP 5520 to 5521, 8 zero bytes, the word, then `tail`.
Bytes Command(const net::Mac& to, const char* word, const Bytes& tail = {}, std::uint16_t port = 5521) {
    Bytes payload(8, 0);
    payload.insert(payload.end(), word, word + 3);
    payload.insert(payload.end(), tail.begin(), tail.end());
    return net::UdpFrame(kNoMac, to, kNoIp, kZ1wIp, 5520, port, payload);
}
Bytes SettingsTail(const std::array<std::uint8_t, 52>& settings) {
    Bytes tail(8, 0);
    tail.insert(tail.end(), settings.begin(), settings.end());
    return tail;
}

TEST(Z1wFrames, DefaultSettingsAreTheRecordersDefaults) {
    const auto s = net::DefaultZ1wSettings(kZ1wMac, kZ1wIp);
    Bytes expected{'Z', '1', 'W', 'K', 0x00, 0x05, 192, 168, 0, 40};
    expected.resize(20, 0);  // no receiver yet
    expected.insert(expected.end(), {2, 0, 0, 0x15, 0x90, 0x15, 0x91, 0x07, 0xD0, 0, 0, 0xFD, 0xE8});
    expected.resize(net::kZ1wSettingsBytes, 0);
    EXPECT_EQ(Bytes(s.begin(), s.end()), expected);
}

TEST(Z1wFrames, OnlyCommandsToItsOwnAddressAndPortAreRead) {
    std::array<std::uint8_t, 52> settings{};
    for (std::size_t i = 0; i < settings.size(); ++i) settings[i] = static_cast<std::uint8_t>(0xA0 + i);
    Bytes withOptions = Command(kZ1wMac, "QUE");
    withOptions.insert(withOptions.begin() + 34, 4, 0x01);  // a 24-byte IPv4 header
    withOptions[14] = 0x46;
    Bytes lengthBeyond = Command(kZ1wMac, "QUE");
    lengthBeyond[39] = 30;  // UDP length 30 in a datagram of 19
    Bytes tcp = Command(kZ1wMac, "QUE");
    tcp[23] = 6;
    Bytes arp = Command(kZ1wMac, "QUE");
    arp[13] = 0x06;
    Bytes shortSettings = Command(kZ1wMac, "PRO", Bytes(59, 0));
    Bytes cut = Command(kZ1wMac, "QUE");
    cut.resize(41);
    struct Case {
        const char* name;
        Bytes frame;
        bool command;
        net::Z1wCommand::Type type;
    } cases[] = {
        {"query", Command(kZ1wMac, "QUE"), true, net::Z1wCommand::Type::Query},
        {"settings", Command(kZ1wMac, "PRO", SettingsTail(settings)), true, net::Z1wCommand::Type::Settings},
        {"query behind IPv4 options", withOptions, true, net::Z1wCommand::Type::Query},
        {"to another recorder", Command({'Z', '1', 'W', 'K', 0x00, 0x06}, "QUE"), false, {}},
        {"to port 5522", Command(kZ1wMac, "QUE", {}, 5522), false, {}},
        {"UDP length beyond the frame", lengthBeyond, false, {}},
        {"TCP", tcp, false, {}},
        {"ARP", arp, false, {}},
        {"settings cut short", shortSettings, false, {}},
        {"another word", Command(kZ1wMac, "QUX"), false, {}},
        {"41 bytes", cut, false, {}},
    };
    for (const auto& c : cases) {
        const auto parsed = net::ParseZ1wCommand(c.frame, kZ1wMac);
        ASSERT_EQ(parsed.has_value(), c.command) << c.name;
        if (!parsed) continue;
        EXPECT_EQ(parsed->type, c.type) << c.name;
        EXPECT_EQ(parsed->senderPort, 5520) << c.name;
        EXPECT_EQ(parsed->senderIp, kNoIp) << c.name;
        if (c.type == net::Z1wCommand::Type::Settings) {
            EXPECT_EQ(parsed->settings, settings) << c.name;
        }
    }
}

// The reply is 111 bytes: "ANS" at 42, the settings at 53..110 (the device
// number at 57 and 58), from port 5521 back to the sender's port and
// addresses, with a good IPv4 header checksum.
TEST(Z1wFrames, TheReplyCarriesTheSettingsWhereTheComputerReadsThem) {
    auto command = net::ParseZ1wCommand(Command(kZ1wMac, "QUE"), kZ1wMac);
    ASSERT_TRUE(command);
    const auto settings = net::DefaultZ1wSettings(kZ1wMac, kZ1wIp);
    const Bytes reply = net::Z1wReply(kZ1wMac, kZ1wIp, *command, settings);
    ASSERT_EQ(reply.size(), 111u);
    EXPECT_TRUE(std::equal(kZ1wMac.begin(), kZ1wMac.end(), reply.begin() + 6));
    EXPECT_TRUE(std::equal(kNoMac.begin(), kNoMac.end(), reply.begin()));
    EXPECT_EQ(std::string(reply.begin() + 42, reply.begin() + 45), "ANS");
    EXPECT_TRUE(std::equal(settings.begin(), settings.end(), reply.begin() + 53));
    EXPECT_EQ(256 * reply[57] + reply[58], 5);
    EXPECT_EQ(reply[34] << 8 | reply[35], 5521);
    EXPECT_EQ(reply[36] << 8 | reply[37], 5520);
    std::uint32_t sum = 0;
    for (int i = 14; i < 34; i += 2) sum += static_cast<std::uint32_t>(reply[i] << 8 | reply[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
}

class EthernetDevice : public ::testing::Test {
protected:
    void SetUp() override {
        logPath_ = qv::test::UniqueTestPath("qv-ethernet-sim") / "sim.log";
        std::filesystem::create_directories(logPath_.parent_path());
        ASSERT_TRUE(log_.OpenFile(logPath_));
    }
    void TearDown() override { std::filesystem::remove_all(logPath_.parent_path()); }

    std::unique_ptr<DeviceSim> Device(const std::string& text, bool ethernet = true) {
        auto scenario = ParseScenario(text, "t.scn", qv::test::SourcePath("sim/scenarios"));
        EXPECT_TRUE(scenario) << scenario.error().message;
        if (!scenario) return nullptr;
        const DeviceScenario& d = scenario->devices.front();
        auto framer = MakeFramer(d.kind, d.options);
        EXPECT_TRUE(framer);
        auto sim = std::make_unique<DeviceSim>(d, std::move(*framer), log_);
        if (ethernet) sim->AttachEthernet();
        return sim;
    }
    // Plays up to `t`; the USB bytes it sent.
    static Bytes PlayTo(DeviceSim& sim, double t) {
        Bytes out;
        while (sim.Advance(t, out)) {}
        return out;
    }
    std::string LogText() const { return qv::test::ReadFileBytes(logPath_); }

    std::filesystem::path logPath_;
    SimLog log_;
};

TEST_F(EthernetDevice, AZ1wAnnouncesItselfAnswersQueriesAndTakesSettings) {
    auto sim = Device("device KOLVEN_Z1WK0005\nat 9 end\n");
    ASSERT_TRUE(sim);
    EXPECT_TRUE(PlayTo(*sim, 2.5).empty()) << "a Z1W has no USB link";
    auto frames = sim->TakeEthernetFrames();
    ASSERT_EQ(frames.size(), 3u);  // at 0, 1 and 2 s
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_NEAR(frames[k].time, static_cast<double>(k), 0.011);
        EXPECT_EQ(frames[k].bytes, net::ArpAnnouncement(kZ1wMac, kZ1wIp));
    }

    const auto defaults = net::DefaultZ1wSettings(kZ1wMac, kZ1wIp);
    sim->EthernetReceived(Command(kZ1wMac, "QUE"), 2.6);
    sim->EthernetReceived(Command({'Z', '1', 'W', 'K', 0x00, 0x06}, "QUE"), 2.6);  // another recorder's
    frames = sim->TakeEthernetFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].time, 2.6);
    const auto query = net::ParseZ1wCommand(Command(kZ1wMac, "QUE"), kZ1wMac);
    EXPECT_EQ(frames[0].bytes, net::Z1wReply(kZ1wMac, kZ1wIp, *query, defaults));

    // Settings with another hardware address: the rest is taken, the address stays.
    std::array<std::uint8_t, 52> written{};
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint8_t>(0x30 + i);
    sim->EthernetReceived(Command(kZ1wMac, "PRO", SettingsTail(written)), 2.7);
    EXPECT_TRUE(sim->TakeEthernetFrames().empty()) << "a settings command has no reply of its own";
    sim->EthernetReceived(Command(kZ1wMac, "QUE"), 3.2);
    frames = sim->TakeEthernetFrames();
    ASSERT_EQ(frames.size(), 1u);
    auto now = defaults;
    std::copy(written.begin() + 6, written.end(), now.begin() + 6);
    EXPECT_TRUE(std::equal(now.begin(), now.end(), frames[0].bytes.begin() + 53));
    const std::string log = LogText();
    EXPECT_NE(log.find("t=2.600 KOLVEN_Z1WK0005: QUE from 0.0.0.0 port 5520: answered"), std::string::npos) << log;
    EXPECT_NE(log.find("t=2.700 KOLVEN_Z1WK0005: PRO from 0.0.0.0 port 5520, settings taken: 30 31 32 33 34 35 36"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(hardware address 30 31 32 33 34 35 not taken: the recorder keeps its own)"), std::string::npos)
        << log;
}

TEST_F(EthernetDevice, AZ1wOffTheNetworkOrWithoutAnswersStaysSilent) {
    auto sim = Device("device KOLVEN_Z1WK0005\nat 1.5 unplug\nat 3.5 replug\nat 9 end\n");
    ASSERT_TRUE(sim);
    PlayTo(*sim, 2.0);
    sim->EthernetReceived(Command(kZ1wMac, "QUE"), 2.0);
    PlayTo(*sim, 4.5);
    std::vector<double> times;
    for (const auto& f : sim->TakeEthernetFrames()) times.push_back(f.time);
    ASSERT_EQ(times.size(), 3u) << "announcements at 0 and 1, then 4 after the replug; no reply";
    EXPECT_NEAR(times[2], 4.0, 0.011);

    auto silent = Device("device KOLVEN_Z1WK0005\nanswer none\nat 9 end\n");
    ASSERT_TRUE(silent);
    PlayTo(*silent, 0.5);
    silent->TakeEthernetFrames();
    silent->EthernetReceived(Command(kZ1wMac, "QUE"), 0.5);
    EXPECT_TRUE(silent->TakeEthernetFrames().empty());
    EXPECT_NE(LogText().find("QUE from 0.0.0.0 port 5520: not answered (scenario: answer none)"), std::string::npos);

    // Without an Ethernet side nothing is kept to send.
    auto alone = Device("device KOLVEN_Z1WK0005\nat 9 end\n", false);
    ASSERT_TRUE(alone);
    PlayTo(*alone, 3.0);
    EXPECT_TRUE(alone->TakeEthernetFrames().empty());
}

// In mode 2 the forwarded packets leave as frames from the ZWN's own
// addresses (the call's ports and payload, the trailer behind), the ZWN
// announces itself once a second, and its USB link carries nothing.
TEST_F(EthernetDevice, AZwnInMode2ForwardsOverEthernet) {
    auto sim = Device("device KOLVEN_ZWN00300\nanswer 2 10.1.2.3\nat 0.5 forward sip-call.pcap\nat 5 end\n");
    ASSERT_TRUE(sim);
    EXPECT_TRUE(PlayTo(*sim, 5.0).empty());
    const net::Mac mac{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C};
    std::vector<DeviceSim::EthernetFrame> announcements, forwarded;
    for (auto& f : sim->TakeEthernetFrames()) (f.bytes[12] == 0x08 && f.bytes[13] == 0x06 ? announcements : forwarded).push_back(f);
    ASSERT_EQ(announcements.size(), 5u);  // 0 to 4 s
    EXPECT_EQ(announcements[0].bytes, net::ArpAnnouncement(mac, {10, 1, 2, 3}));
    ASSERT_EQ(forwarded.size(), 203u);  // INVITE, 200 OK, 2 x 100 RTP, BYE
    EXPECT_GE(forwarded.front().time, 0.5);
    EXPECT_TRUE(std::is_sorted(forwarded.begin(), forwarded.end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
    const Bytes& rtp = forwarded[2].bytes;  // after INVITE and 200 OK
    ASSERT_EQ(rtp.size(), 14u + 20u + 8u + 172u + 8u);
    EXPECT_TRUE(std::equal(mac.begin(), mac.end(), rtp.begin() + 6));
    EXPECT_EQ(Bytes(rtp.begin() + 26, rtp.begin() + 30), (Bytes{10, 1, 2, 3}));
    EXPECT_EQ(rtp[34] << 8 | rtp[35], 8000);
    EXPECT_EQ(rtp[36] << 8 | rtp[37], 8002);
    EXPECT_EQ(rtp[38] << 8 | rtp[39], 180);
    EXPECT_EQ(rtp[42], 0x80);
    EXPECT_EQ(Bytes(rtp.end() - 8, rtp.end()), (Bytes{10, 0, 0, 1, 10, 0, 0, 2}));

    // Without an Ethernet side they are dropped, and the log says so once.
    auto alone = Device("device KOLVEN_ZWN00300\nanswer 2 10.1.2.3\nat 0.5 forward sip-call.pcap\nat 5 end\n", false);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(PlayTo(*alone, 5.0).empty());
    EXPECT_TRUE(alone->TakeEthernetFrames().empty());
    const std::string log = LogText();
    const std::string dropped = "forwarded packets go over Ethernet, which this run has not (--netif or --pcap-out); dropped";
    ASSERT_NE(log.find(dropped), std::string::npos) << log;
    EXPECT_EQ(log.find(dropped), log.rfind(dropped));
}

}  // namespace
