// ZSX framing and the D-channel fixture: frame layout, the HDLC timeslot
// encoder (flags, stuffing, FCS), and the call set-up judged by tshark.
#include "sim/framing/zsx_framer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/process/process.h"
#include "sim/framing/dchannel_encoder.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvsim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(ZsxFramer, FrameIsMarkerDChannelBytesThenTheLines) {
    std::array<ZsLinePair, kZsLines> pairs;
    for (int i = 0; i < kZsLines; ++i) pairs[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0x80 + i)};
    pairs[3].channel1 = 0xFF;  // never sent inside a frame
    const ZsFrame f = BuildZsxFrame(pairs, 0x12, 0x34);
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xFF);
    EXPECT_EQ(f[2], 0x12);
    EXPECT_EQ(f[3], 0x34);
    EXPECT_EQ(f[4], 0);
    EXPECT_EQ(f[5], 0x80);
    EXPECT_EQ(f[4 + 2 * 3], 0xFE);
    EXPECT_EQ(f[63], 0x80 + 29);
}

// Unpacks timeslot bytes (first bit in bit 7) and removes HDLC framing:
// the octets of each frame between flags, stuffing removed.
std::vector<Bytes> Deframe(const Bytes& timeslot) {
    std::vector<int> bits;
    for (std::uint8_t b : timeslot)
        for (int k = 7; k >= 0; --k) bits.push_back(b >> k & 1);
    std::vector<Bytes> frames;
    std::vector<int> body;
    int ones = 0;
    bool open = false;
    std::vector<int> window;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const int bit = bits[i];
        if (ones == 5 && bit == 0) {  // stuffed zero
            ones = 0;
            continue;
        }
        body.push_back(bit);
        ones = bit ? ones + 1 : 0;
        if (ones == 6 && i + 1 < bits.size() && bits[i + 1] == 0) {  // flag 0111111 0
            body.resize(body.size() >= 7 ? body.size() - 7 : 0);
            if (open && body.size() >= 32 && body.size() % 8 == 0) {
                Bytes octets;
                for (std::size_t o = 0; o < body.size(); o += 8) {
                    std::uint8_t v = 0;
                    for (int k = 0; k < 8; ++k) v = static_cast<std::uint8_t>(v | body[o + static_cast<std::size_t>(k)] << k);
                    octets.push_back(v);
                }
                frames.push_back(octets);
            }
            body.clear();
            open = true;
            ones = 0;
            ++i;  // the flag's closing zero
        }
    }
    return frames;
}

TEST(DChannelEncoder, IdleIsFlagFillAndAFrameComesBackWithAGoodFcs) {
    HdlcTimeslotEncoder enc;
    EXPECT_EQ(enc.NextByte(), 0x7E);
    EXPECT_EQ(enc.NextByte(), 0x7E);
    // Numbers whose digits force stuffing somewhere in the frame.
    const Bytes lapd = BuildLapdFrame(BuildQ931Setup({0x7FFF, 31, "99999999", "77777"}));
    enc.QueueFrame(lapd);
    Bytes timeslot;
    for (int i = 0; i < 200; ++i) timeslot.push_back(enc.NextByte());
    for (std::uint8_t b : timeslot) EXPECT_NE(b, 0xFF);
    const auto frames = Deframe(timeslot);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), lapd.size() + 2);
    EXPECT_EQ(Bytes(frames[0].begin(), frames[0].end() - 2), lapd);
    // FCS check: the residue over frame and FCS is the constant of ISO 3309.
    EXPECT_EQ(static_cast<std::uint16_t>(~HdlcFcs(frames[0])), 0xF0B8);
}

TEST(DChannelEncoder, EveryPhaseCarriesTheSameFrame) {
    const Bytes lapd = BuildLapdFrame(BuildQ931Setup({1, 2, "123", "456"}));
    for (int phase = 0; phase < 8; ++phase) {
        HdlcTimeslotEncoder enc(phase);
        enc.QueueFlags(3);
        enc.QueueFrame(lapd);
        Bytes timeslot;
        for (int i = 0; i < 100; ++i) timeslot.push_back(enc.NextByte());
        const auto frames = Deframe(timeslot);
        ASSERT_EQ(frames.size(), 1u) << phase;
        EXPECT_EQ(Bytes(frames[0].begin(), frames[0].end() - 2), lapd) << phase;
    }
}

// The outside judge: the set-up as a LAPD capture (DLT_LAPD, 203), dissected
// by tshark, shows the numbers and the channel the fixture was given.
TEST(DChannelEncoder, TsharkReadsTheSetupNumbersAndChannel) {
    const fs::path tshark = "/usr/bin/tshark";
    ASSERT_TRUE(fs::exists(tshark)) << "tshark is missing (scripts/install-deps installs it); the Q.931 fixture is not judged";
    qv::test::TempFolder dir("qv-lapd");
    const Bytes frame = BuildLapdFrame(BuildQ931Setup({7, 5, "4951234567", "2201"}));
    {
        std::ofstream pcap(dir / "setup.pcap", std::ios::binary);
        auto u32 = [&](std::uint32_t v) { pcap.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { pcap.write(reinterpret_cast<const char*>(&v), 2); };
        u32(0xA1B2C3D4);
        u16(2);
        u16(4);
        u32(0);
        u32(0);
        u32(65535);
        u32(203);  // LINKTYPE_LAPD: the frame from its address field, no FCS
        u32(0);
        u32(0);
        u32(static_cast<std::uint32_t>(frame.size()));
        u32(static_cast<std::uint32_t>(frame.size()));
        pcap.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
    qv::platform::SpawnOptions options;
    options.args = {"-r", (dir / "setup.pcap").string(), "-V"};
    options.stdoutPath = (dir / "out.txt").string();
    options.stderrPath = (dir / "err.txt").string();
    auto pid = qv::platform::SpawnProcess(tshark.string(), options);
    ASSERT_TRUE(pid);
    qv::test::ChildProcess child(*pid);
    ASSERT_EQ(child.Wait(std::chrono::seconds(120)), 0) << qv::test::ReadFileBytes(dir / "err.txt");
    const std::string out = qv::test::ReadFileBytes(dir / "out.txt");
    EXPECT_NE(out.find("Message type: SETUP (0x05)"), std::string::npos) << out;
    EXPECT_NE(out.find("Calling party number digits: 4951234567"), std::string::npos) << out;
    EXPECT_NE(out.find("Called party number digits: 2201"), std::string::npos) << out;
    EXPECT_NE(out.find("Channel number: 5"), std::string::npos) << out;
}

}  // namespace
}  // namespace qvsim
