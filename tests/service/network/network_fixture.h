// Shared set-up of the network capture tests: the registry fixture's
// TForm1 and manual clock, a NetworkCapture on them (its capture threads not
// started: frames go straight to the dispatcher), a ZWN recorder known by
// its address, and helpers that feed timed frames and read recordings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/wav_header.h"
#include "service/network/network_capture.h"
#include "sim/framing/network_frames.h"
#include "tests/service/registry/registry_fixture.h"

namespace qvservice::network::test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using qvsim::net::CallPlan;
using qvsim::net::TimedFrame;

inline const std::string kZwnId = "KOLVEN_ZWN00300";
inline constexpr qvsim::net::Mac kZwnMac{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C};  // device number 300
inline constexpr qvsim::net::Ipv4 kZwnIp{10, 0, 0, 5};
inline constexpr qvsim::net::Ipv4 kComputerIp{10, 0, 0, 1};

class NetworkTest : public registry::test::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        capture_ = std::make_unique<NetworkCapture>(
            form_, qv::platform::pcap::MakeReplayBackend({"/nonexistent.pcap", "", 0}), kDefaultMakerMacPrefix,
            &clock_);
    }
    void TearDown() override { capture_.reset(); }

    // The ZWN registered as the start-up restore does, then its announcement.
    void KnowZwn() {
        ASSERT_TRUE(form_.Network.Registry.AddZWNDevice(kZwnId, {0x00, 0x4B, 0x4F, 0x49}));
        Process(qvsim::net::ArpAnnouncement(kZwnMac, kZwnIp));
        ASSERT_EQ(form_.Network.Registry.FindByAddress(kZwnIp), std::optional<std::string>(kZwnId));
    }

    void Process(const Bytes& frame) {
        capture_->Dispatcher().ProcessPacket(nullptr, frame, static_cast<std::uint32_t>(frame.size()));
    }

    // Feeds frames in time order, the clock following their offsets from now.
    void Feed(std::vector<TimedFrame> frames) {
        std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.atUs < b.atUs; });
        const std::int64_t start = clock_.NowMs();
        for (const auto& f : frames) {
            const std::int64_t due = start + f.atUs / 1000;
            if (due > clock_.NowMs()) clock_.Advance(due - clock_.NowMs());
            Process(f.bytes);
        }
    }

    static CallPlan Call(std::uint16_t portA, std::uint16_t portB, qvsim::net::Ipv4 a, qvsim::net::Ipv4 b, int packets,
                         std::uint8_t seed = 0) {
        CallPlan c;
        c.via = {kZwnMac, kZwnIp, kComputerIp};
        c.partyA = a;
        c.partyB = b;
        c.portA = portA;
        c.portB = portB;
        c.packets = packets;
        c.audio = [seed](int d, int n, int i) {
            std::uint32_t x = static_cast<std::uint32_t>(n * 977 + i * 31 + d * 7 + seed * 131) * 2654435761u;
            return static_cast<std::uint8_t>(x >> 24);
        };
        return c;
    }

    // What one direction of a call sent, in order.
    static Bytes Sent(const CallPlan& c, int direction) {
        Bytes out;
        for (int n = 0; n < c.packets; ++n)
            for (int i = 0; i < c.bytesPerPacket; ++i) out.push_back(c.audio(direction, n, i));
        return out;
    }

    std::vector<fs::path> Files(char state) const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(DataFolder() / "TempData"))
            if (e.path().filename().string()[0] == state) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    static qv::WavHeaderInfo Header(const fs::path& file) {
        const std::string bytes = qv::test::ReadFileBytes(file);
        auto info = qv::ParseWavHeader(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(info) << file;
        return info ? *info : qv::WavHeaderInfo{};
    }

    // Channel 0 or 1 of a recording's audio.
    static Bytes Channel(const fs::path& file, int channel) {
        const std::string bytes = qv::test::ReadFileBytes(file);
        Bytes out;
        for (std::size_t k = qv::kNetworkWavHeaderSize + static_cast<std::size_t>(channel); k < bytes.size(); k += 2)
            out.push_back(static_cast<std::uint8_t>(bytes[k]));
        return out;
    }

    std::size_t Streams() {
        std::lock_guard lock(form_.Network.StreamLock);
        return capture_->StreamRecords().records.size();
    }

    void Pass() { capture_->Closer().Pass(static_cast<std::uint32_t>(clock_.NowMs())); }

    std::unique_ptr<NetworkCapture> capture_;
};

}  // namespace qvservice::network::test
