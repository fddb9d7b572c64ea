// qvsim's Ethernet side as a process: --pcap-out writes the frames the
// network recorders send into a pcap file that tshark reads, every frame at
// least 60 bytes long (shorter ones padded behind their data); a --netif
// that cannot be opened ends qvsim with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "platform/pcap/pcap.h"
#include "platform/process/process.h"
#include "sim/framing/network_frames.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"
#include "tests/support/command_output.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using qv::test::CommandOutput;

class QvsimEthernet : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qv::test::UniqueTestPath("qv-qvsim-ethernet");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    int Run(std::vector<std::string> args, std::string* err = nullptr) {
        qv::platform::SpawnOptions options;
        options.args = std::move(args);
        options.stdoutPath = (dir_ / "stdout.txt").string();
        options.stderrPath = (dir_ / "stderr.txt").string();
        auto pid = qv::platform::SpawnProcess(qv::test::BuiltProgram("qvsim").string(), options);
        EXPECT_TRUE(pid);
        qv::test::ChildProcess child(pid.value_or(0));
        const int code = child.Wait(60s).value_or(-1);
        if (err) *err = qv::test::ReadFileBytes(dir_ / "stderr.txt");
        return code;
    }

    fs::path dir_;
};

// A ZWN in mode 2 forwarding a call of two packets (one with a 2-byte
// payload, one of 160 bytes) and a Z1W announcing itself.
TEST_F(QvsimEthernet, PcapOutHoldsTheFramesPaddedTo60Bytes) {
    const fs::path call = dir_ / "call.pcap";
    {
        auto writer = qv::platform::pcap::PcapWriter::Create(call.string());
        ASSERT_TRUE(writer) << writer.error().message;
        const qvsim::net::Mac a{0x02, 0, 0, 0, 0, 0x0A}, b{0x02, 0, 0, 0, 0, 0x0B};
        writer->Write(qvsim::net::UdpFrame(a, b, {10, 0, 0, 1}, {10, 0, 0, 2}, 4000, 4001, qvsim::net::Bytes{0x55, 0x66}),
                      1700000000000000);
        writer->Write(qvsim::net::UdpFrame(b, a, {10, 0, 0, 2}, {10, 0, 0, 1}, 4001, 4000, qvsim::net::Bytes(160, 0x77)),
                      1700000000100000);
        writer->Flush();
    }
    const fs::path scenario = dir_ / "net.scn";
    qv::test::WriteFileBytes(scenario, "device KOLVEN_ZWN00300\nanswer 2 10.1.2.3\nat 0.2 forward call.pcap\n"
                                       "device KOLVEN_Z1WK0005\nat 1.5 end\n");
    const fs::path out = dir_ / "out.pcap";
    std::string err;
    ASSERT_EQ(Run({"--speed", "10", "--pcap-out", out.string(), "--log", (dir_ / "sim.log").string(),
                   (dir_ / "bus").string(), scenario.string()},
                  &err),
              0)
        << err;

    // tshark's reading: frame length, source, ARP sender, UDP ports and length.
    const std::string text = CommandOutput("tshark -r '" + out.string() +
                                    "' -T fields -E separator=, -e frame.len -e eth.src -e arp.src.proto_ipv4 "
                                    "-e udp.srcport -e udp.length");
    ASSERT_FALSE(text.empty()) << "tshark cannot read " << out;
    std::map<std::string, int> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) ++lines[line];
    EXPECT_EQ(lines["60,00:4b:4f:49:01:2c,10.1.2.3,,"], 2) << text;        // the ZWN at 0 and 1 s
    EXPECT_EQ(lines["60,5a:31:57:4b:00:05,192.168.0.40,,"], 2) << text;   // the Z1W at 0 and 1 s
    EXPECT_EQ(lines["60,00:4b:4f:49:01:2c,,4000,10"], 1) << text;          // 52 bytes, padded
    EXPECT_EQ(lines["210,00:4b:4f:49:01:2c,,4001,168"], 1) << text;        // 42 + 160 + 8 trailer
    EXPECT_EQ(lines.size(), 4u) << text;

    // The padding follows the datagram and its trailer.
    auto frames = qv::platform::pcap::ReadPcapFile(out.string());
    ASSERT_TRUE(frames);
    int shortFrames = 0;
    for (const auto& f : *frames) {
        if (f.bytes.size() < 38 || f.bytes[12] != 0x08 || f.bytes[13] != 0x00 || f.bytes[35] != 0xA0) continue;  // port 4000
        const qvsim::net::Bytes expected{0x55, 0x66, 10, 0, 0, 1, 10, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(qvsim::net::Bytes(f.bytes.begin() + 42, f.bytes.end()), expected);
        ++shortFrames;
    }
    EXPECT_EQ(shortFrames, 1);
}

TEST_F(QvsimEthernet, AnAdapterThatCannotBeOpenedEndsQvsimWithTheReason) {
    const fs::path scenario = dir_ / "z1w.scn";
    qv::test::WriteFileBytes(scenario, "device KOLVEN_Z1WK0005\nat 1 end\n");
    std::string err;
    EXPECT_EQ(Run({"--netif", "qv-nosuch0", (dir_ / "bus").string(), scenario.string()}, &err), 1);
    EXPECT_NE(err.find("--netif qv-nosuch0: "), std::string::npos) << err;
    EXPECT_EQ(Run({"--netif"}, &err), 2);
    EXPECT_NE(err.find("--netif needs an adapter name"), std::string::npos) << err;
    EXPECT_EQ(Run({"--pcap-out", (dir_ / "no" / "such" / "out.pcap").string(), (dir_ / "bus").string(), scenario.string()},
                  &err),
              1);
    EXPECT_NE(err.find("--pcap-out: "), std::string::npos) << err;
}

}  // namespace
