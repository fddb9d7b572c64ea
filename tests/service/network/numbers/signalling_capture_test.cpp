// H.225 and MGCP as capture files: the frames the signalling builders make,
// as a ZWN forwards them (H.225 in TPKT over TCP port 1720, MGCP over UDP
// 2727 to 2427), written to a pcap file that tshark reads as the judge of
// the Q.931 numbers and the MGCP verb and endpoint, then read back and
// handed to the dispatcher, whose parsers must find the same.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/pcap/pcap.h"
#include "service/network/numbers/signalling_hooks.h"
#include "sim/framing/signalling_messages.h"
#include "tests/service/network/network_fixture.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_folder.h"

namespace qvservice::network::test {
namespace {

using qv::test::CommandOutput;

// A forwarded frame: `message` ends with its 8 trailer bytes, which go
// behind the IPv4 datagram. With `tcp` the frame is made a TCP segment: the
// message's first 12 bytes are the TCP header's bytes 8 to 19.
Bytes Forwarded(const Bytes& message, std::uint16_t sourcePort, std::uint16_t destinationPort, bool tcp) {
    const std::span<const std::uint8_t> all(message);
    Bytes f = qvsim::net::UdpFrame(kZwnMac, qvsim::net::kComputerMac, kZwnIp, kComputerIp, sourcePort, destinationPort,
                                   all.first(all.size() - 8), all.last(8));
    if (tcp) {
        f[23] = 6;
        f[38] = 0, f[39] = 0, f[40] = 0, f[41] = 1;  // sequence number
        f[24] = f[25] = 0;
        std::uint32_t sum = 0;
        for (std::size_t i = 14; i < 34; i += 2) sum += static_cast<std::uint32_t>(f[i] << 8 | f[i + 1]);
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        f[24] = static_cast<std::uint8_t>(~sum >> 8);
        f[25] = static_cast<std::uint8_t>(~sum & 0xFF);
    }
    return f;
}

class SignallingCaptureTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        WireSignalling(*capture_, form_, &clock_);
        form_.IpExtPairs = {{"192.168.1.20", "201"}};
    }
    // Writes `frames` to a pcap file, then hands what the file holds to the dispatcher.
    fs::path WriteAndReplay(const std::vector<Bytes>& frames) {
        const fs::path file = tmp_.path() / "signalling.pcap";
        {
            auto writer = qv::platform::pcap::PcapWriter::Create(file.string());
            EXPECT_TRUE(writer);
            std::int64_t us = 1760000000LL * 1000000;
            for (const auto& f : frames) writer->Write(f, us += 20000);
            writer->Flush();
        }
        auto backend = qv::platform::pcap::MakeReplayBackend({file.string(), "", 0});
        auto source = backend->Open(file.string());
        EXPECT_TRUE(source);
        for (;;) {
            auto next = (*source)->Next(0);
            if (next.kind != qv::platform::pcap::NextFrame::Kind::Frame) break;
            capture_->Dispatcher().ProcessPacket(source->get(), next.bytes, next.capturedLength);
        }
        return file;
    }
    qv::test::TempFolder tmp_{"qvsignalling"};
};

TEST_F(SignallingCaptureTest, AnH225SetupGivesTheNumbersTsharkReads) {
    const qvsim::net::Address media{192, 168, 1, 20};
    const fs::path file = WriteAndReplay(
        {Forwarded(qvsim::net::H225Setup("201", "305", media, {8000, 8002}, {media, {192, 168, 1, 30}}), 1720, 1720,
                   true)});
    EXPECT_EQ(CommandOutput("tshark -r '" + file.string() + "' -Y q931 -T fields -e q931.calling_party_number.digits "
                     "-e q931.called_party_number.digits -e q931.message_type"),
              "201\t305\t0x05\n");  // SETUP
    std::lock_guard lock(form_.Network.PacketLock);
    ASSERT_EQ(form_.Network.CallList.calls.size(), 2u);
    for (const auto& c : form_.Network.CallList.calls) {
        EXPECT_EQ(c.numberA, "201");
        EXPECT_EQ(c.numberB, "305");
    }
    EXPECT_EQ(form_.Network.CallList.calls[0].Port(), 8000);
    EXPECT_EQ(form_.Network.CallList.calls[1].Port(), 8002);
}

TEST_F(SignallingCaptureTest, MgcpRequestsAndTheDeleteAsTsharkReadsThem) {
    using qvsim::net::MgcpDialled;
    using qvsim::net::MgcpDisplay;
    const qvsim::net::CallTrailer t{{10, 0, 0, 1}, {192, 168, 1, 20}};
    const std::vector<Bytes> frames = {
        Forwarded(qvsim::net::MgcpMessage("RQNT", "S: " + MgcpDisplay("A") + "," + MgcpDisplay("20505") +
                                                      ",ring\r\n", t), 2727, 2427, false),
        Forwarded(qvsim::net::MgcpMessage("RQNT", "S: " + MgcpDialled("7") + "\r\n", t), 2727, 2427, false),
    };
    const fs::path file = WriteAndReplay(frames);
    EXPECT_EQ(CommandOutput("tshark -r '" + file.string() + "' -Y mgcp -T fields -e mgcp.req.verb -e mgcp.req.endpoint"),
              "RQNT\taaln/1@phone\nRQNT\taaln/1@phone\n");
    {
        std::lock_guard lock(form_.Network.PacketLock);
        ASSERT_EQ(form_.Network.CallList.calls.size(), 1u);
        EXPECT_EQ(form_.Network.CallList.calls[0].numberA, "201");
        EXPECT_EQ(form_.Network.CallList.calls[0].numberB, "205057");  // the digit appended, now an outgoing number
        EXPECT_EQ(form_.Network.CallList.calls[0].direction, 0);
    }
    const fs::path again = WriteAndReplay({Forwarded(qvsim::net::MgcpMessage("DLCX", "", t), 2727, 2427, false)});
    EXPECT_EQ(CommandOutput("tshark -r '" + again.string() + "' -Y mgcp -T fields -e mgcp.req.verb"), "DLCX\n");
    std::lock_guard lock(form_.Network.PacketLock);
    EXPECT_TRUE(form_.Network.CallList.calls.empty());
}

}  // namespace
}  // namespace qvservice::network::test
