// A SIP call numbered end to end: sipp calls 201 to 305 from its own script
// inside a network namespace of the test (A-law both ways, played by sipp
// from a capture file), dumpcap captures it on the namespace's loopback,
// the test wraps each captured UDP frame as a ZWN recorder forwards it
// (its own addresses, the call's UDP header and payload, the
// CallAddressTrailer behind the datagram), and qvservice, with the ZWN
// restored in network mode, records the replayed file (QV_PCAP_FILE).
// tshark reads the INVITE's users and media port; every IpCallDataFile in
// QVService/ and QVHttpServer/ must carry them for the recording.
#include <pcap/pcap.h>

#include <chrono>
#include <fstream>

#include "common/device_slot_file.h"
#include "common/ip_call_data_file.h"
#include "platform/pcap/pcap.h"
#include "sim/framing/network_frames.h"
#include "tests/e2e/service_fixture.h"
#include "tests/support/command_output.h"
#include "platform/process/process.h"

namespace qv::test {
namespace {

const std::string kZwnId = "KOLVEN_ZWN00300";
constexpr qvsim::net::Mac kZwnMac{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C};
constexpr qvsim::net::Ipv4 kZwnIp{10, 1, 2, 3};
constexpr qvsim::net::Ipv4 kComputerIp{10, 1, 2, 1};
const char* kSippAudio = "/usr/share/sip-tester/g711a.pcap";

using qv::test::CommandOutput;

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

const char* kCaller = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="caller">
  <send retrans="500"><![CDATA[
INVITE sip:305@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:201@[local_ip]:[local_port]>;tag=[pid]c[call_number]
To: <sip:305@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:201@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 1 IN IP[local_ip_type] [local_ip]
s=-
c=IN IP[media_ip_type] [media_ip]
t=0 0
m=audio [media_port] RTP/AVP 8
a=rtpmap:8 PCMA/8000
]]></send>
  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="200" rtd="true"/>
  <send><![CDATA[
ACK sip:305@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:201@[local_ip]:[local_port]>;tag=[pid]c[call_number]
To: <sip:305@[remote_ip]:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  <nop><action><exec play_pcap_audio="AUDIO"/></action></nop>
  <pause milliseconds="3600"/>
  <send retrans="500"><![CDATA[
BYE sip:305@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:201@[local_ip]:[local_port]>;tag=[pid]c[call_number]
To: <sip:305@[remote_ip]:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 2 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200" crlf="true"/>
</scenario>
)";

const char* kCallee = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="callee">
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]s[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:305@[local_ip]:[local_port]>
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 2 2 IN IP[local_ip_type] [local_ip]
s=-
c=IN IP[media_ip_type] [media_ip]
t=0 0
m=audio [media_port] RTP/AVP 8
a=rtpmap:8 PCMA/8000
]]></send>
  <recv request="ACK"/>
  <nop><action><exec play_pcap_audio="AUDIO"/></action></nop>
  <recv request="BYE"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
</scenario>
)";

std::string WithAudio(std::string scenario) {
    const std::string key = "AUDIO";
    scenario.replace(scenario.find(key), key.size(), kSippAudio);
    return scenario;
}

// Each UDP frame of `captured` as the ZWN forwards it, after its announcement.
bool Forward(const fs::path& captured, const fs::path& forwarded, std::size_t& frames) {
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* in = ::pcap_open_offline(captured.c_str(), error);
    if (!in) return false;
    auto writer = platform::pcap::PcapWriter::Create(forwarded.string());
    if (!writer) {
        ::pcap_close(in);
        return false;
    }
    bool announced = false;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    while (::pcap_next_ex(in, &header, &data) == 1) {
        const std::int64_t us = static_cast<std::int64_t>(header->ts.tv_sec) * 1000000 + header->ts.tv_usec;
        if (!announced) {
            writer->Write(qvsim::net::ArpAnnouncement(kZwnMac, kZwnIp), us - 100000);
            announced = true;
        }
        const std::size_t n = header->caplen;
        if (n < 42 || data[12] != 0x08 || data[13] != 0x00 || data[23] != 17) continue;
        const std::size_t udp = 14 + static_cast<std::size_t>(data[14] & 0x0F) * 4;
        if (udp + 8 > n) continue;
        const std::size_t length = static_cast<std::size_t>(data[udp + 4] << 8 | data[udp + 5]);
        if (length < 8 || udp + length > n) continue;
        const std::uint8_t trailer[8] = {data[26], data[27], data[28], data[29], data[30], data[31], data[32], data[33]};
        writer->Write(qvsim::net::UdpFrame(kZwnMac, qvsim::net::kComputerMac, kZwnIp, kComputerIp,
                                           static_cast<std::uint16_t>(data[udp] << 8 | data[udp + 1]),
                                           static_cast<std::uint16_t>(data[udp + 2] << 8 | data[udp + 3]),
                                           std::span<const std::uint8_t>(data + udp + 8, length - 8), trailer),
                      us);
        ++frames;
    }
    ::pcap_close(in);
    writer->Flush();
    return announced;
}

class NetworkNumbersTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        InstallStub("qvmanager");
        InstallStub("qvhttp");
        RestoreZwnInMode2(kZwnId);
    }
    ~NetworkNumbersTest() override {
        if (!namespace_.empty()) Shell("ip netns del " + namespace_);
    }

    // The sipp call inside a namespace of the test's own, captured by dumpcap.
    void CaptureSippCall(const fs::path& captured) {
        namespace_ = "qv-i29sip-" + std::to_string(qv::platform::CurrentProcessId());
        ASSERT_TRUE(Shell("ip netns add " + namespace_));
        const std::string in = "ip netns exec " + namespace_ + " ";
        ASSERT_TRUE(Shell(in + "ip link set lo up"));
        const fs::path work = root_.root() / "sipp";
        fs::create_directories(work);
        WriteFileBytes(work / "caller.xml", WithAudio(kCaller));
        WriteFileBytes(work / "callee.xml", WithAudio(kCallee));
        const fs::path dumpcapOut = work / "dumpcap.out";
        ASSERT_TRUE(Shell("(" + in + "dumpcap -q -P -i lo -w '" + captured.string() + "' > '" + dumpcapOut.string() +
                          "' 2>&1 & echo $! > '" + (work / "dumpcap.pid").string() + "')"));
        // dumpcap reports the adapter once it captures.
        ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(dumpcapOut).find("Capturing") != std::string::npos; }, 20s))
            << ReadFileBytes(dumpcapOut);
        const std::string sipp = "cd '" + work.string() + "' && " + in;
        const bool called = Shell("timeout 60 sh -c \"" + sipp + "sipp -sf callee.xml -i 127.0.0.1 -p 5062 -mp 8010 -m 1 "
                                  "-nostdin -timeout 30s > callee.out 2>&1 & sleep 0.5; " + sipp +
                                  "sipp 127.0.0.1:5062 -sf caller.xml -i 127.0.0.1 -p 5060 -mp 8000 -m 1 -nostdin "
                                  "-timeout 30s > caller.out 2>&1; rc=\\$?; wait; exit \\$rc\"");
        std::this_thread::sleep_for(500ms);
        const std::string pid = ReadFileBytes(work / "dumpcap.pid");
        Shell("kill -INT " + pid.substr(0, pid.find('\n')));
        ASSERT_TRUE(WaitUntil([&] { return !Shell("kill -0 " + pid.substr(0, pid.find('\n'))); }, 20s));
        ASSERT_TRUE(called) << ReadFileBytes(work / "caller.out");
    }

    std::string namespace_;
};

TEST_F(NetworkNumbersTest, ASippCallForwardedByAZwnIsNumberedInBothFolders) {
    ASSERT_TRUE(fs::exists(kSippAudio)) << "sip-tester is not installed";
    const fs::path captured = root_.root() / "sipp-call.pcap";
    CaptureSippCall(captured);

    // tshark reads the INVITE: its users and its audio port.
    const std::string invite = CommandOutput("tshark -r '" + captured.string() +
                                      "' -Y 'sip.Method == \"INVITE\"' -T fields -e sip.from.user -e sip.to.user "
                                      "-e sdp.media.port");
    ASSERT_EQ(invite, "201\t305\t8000\n");
    const std::string rtp = CommandOutput("tshark -r '" + captured.string() + "' -d udp.port==8000,rtp -Y 'rtp.p_type == 8' "
                                   "-T fields -e udp.srcport");
    ASSERT_GT(std::count(rtp.begin(), rtp.end(), '\n'), 200) << "too little A-law in the call";

    const fs::path forwarded = root_.root() / "forwarded.pcap";
    std::size_t frames = 0;
    ASSERT_TRUE(Forward(captured, forwarded, frames));
    StartService({{"QV_PCAP_FILE", forwarded.string()}});
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& e : fs::directory_iterator(root_.TempData()))
                if (e.path().filename().string()[0] == '0') return true;
            return false;
        },
        30s))
        << Log();
    std::string recording;
    for (const auto& e : fs::directory_iterator(root_.TempData()))
        if (e.path().filename().string()[0] == '0') recording = e.path().filename().string();
    ASSERT_TRUE(recording.ends_with(" " + kZwnId + " - 1.wav")) << recording;

    for (const fs::path& folder : {root_.ServiceFolder(), root_.HttpFolder()}) {
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(folder)) {
            if (!IsIpCallDataFileName(e.path().filename().string())) continue;
            ++files;
            const std::string bytes = ReadFileBytes(e.path());
            ASSERT_EQ(bytes.size(), 107u) << e.path();
            EXPECT_EQ(bytes, recording.substr(1, 19) + kZwnId + "01" + "201" + std::string(27, ' ') + "305" +
                                 std::string(37, ' ') + "0")
                << e.path();
        }
        EXPECT_GE(files, 1u) << folder << "\n" << Log();
    }
    EXPECT_EQ(StopService(), 0);
}

}  // namespace
}  // namespace qv::test
