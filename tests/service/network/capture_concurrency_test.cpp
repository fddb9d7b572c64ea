// The capture threads under concurrent use, as the service runs them: the
// Sniffer and three SnifferThreads, each on an adapter of its own with its
// own forwarded call and signalling, while recorders register, are watched
// and unwatched, StopZWNThread passes and the clock moves. Meant for the
// ThreadSanitizer build (the QV_TSAN option), where a data race or a
// lock-order inversion fails it; every build checks that frames were never
// handled two at a time and that each adapter's call was recorded whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "tests/service/network/network_fixture.h"

namespace qvservice::network::test {
namespace {

namespace pcap = qv::platform::pcap;

constexpr int kAdapters = 4;

// An adapter that hands out its frames once, then nothing.
class ListSource final : public pcap::CaptureSource {
public:
    ListSource(std::string name, std::vector<Bytes> frames) : name_(std::move(name)), frames_(std::move(frames)) {}
    const std::string& name() const override { return name_; }
    pcap::NextFrame Next(int timeoutMs) override {
        pcap::NextFrame next;
        if (at_ >= frames_.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
            next.kind = pcap::NextFrame::Kind::End;
            return next;
        }
        next.kind = pcap::NextFrame::Kind::Frame;
        next.bytes = frames_[at_];
        next.capturedLength = static_cast<std::uint32_t>(frames_[at_].size());
        ++at_;
        return next;
    }
    qv::Status Inject(std::span<const std::uint8_t>) override { return {}; }
    bool done() const { return at_ >= frames_.size(); }

private:
    std::string name_;
    std::vector<Bytes> frames_;
    std::size_t at_ = 0;
};

class ListBackend final : public pcap::CaptureBackend {
public:
    explicit ListBackend(std::vector<std::vector<Bytes>> perAdapter) : perAdapter_(std::move(perAdapter)) {}
    qv::Result<std::vector<std::string>> ListAdapters() override {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < perAdapter_.size(); ++i) names.push_back("veth" + std::to_string(i));
        return names;
    }
    qv::Result<std::unique_ptr<pcap::CaptureSource>> Open(const std::string& adapter) override {
        const std::size_t i = std::stoul(adapter.substr(4));
        ++opened;
        return std::unique_ptr<pcap::CaptureSource>(std::make_unique<ListSource>(adapter, perAdapter_[i]));
    }
    std::atomic<int> opened{0};

private:
    std::vector<std::vector<Bytes>> perAdapter_;
};

TEST_F(NetworkTest, FourCaptureThreadsWithConcurrentRegistrationsAreRaceFree) {
    KnowZwn();
    std::vector<CallPlan> calls;
    std::vector<std::vector<Bytes>> perAdapter(kAdapters);
    for (int a = 0; a < kAdapters; ++a) {
        calls.push_back(Call(static_cast<std::uint16_t>(10000 + 2 * a), static_cast<std::uint16_t>(20000 + 2 * a),
                             {192, 168, 1, static_cast<std::uint8_t>(10 + a)}, {192, 168, 1, 99}, 150,
                             static_cast<std::uint8_t>(a)));
        int n = 0;
        for (auto& f : qvsim::net::CallFrames(calls.back())) {
            perAdapter[static_cast<std::size_t>(a)].push_back(std::move(f.bytes));
            if (++n % 10 == 0)  // signalling between the voice packets
                perAdapter[static_cast<std::size_t>(a)].push_back(qvsim::net::UdpFrame(
                    kZwnMac, qvsim::net::kComputerMac, {10, 0, 0, 77}, kComputerIp, 5060, 5060, Bytes(200, 'S')));
        }
    }
    ListBackend backend(perAdapter);
    std::atomic<int> inside{0}, sipFrames{0};
    std::atomic<bool> overlapped{false};
    capture_->Dispatcher().hooks.ParseSip = [&](std::span<const std::uint8_t>) {
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++sipFrames;
        inside.fetch_sub(1);
    };
    Sniffer sniffer(backend, capture_->Dispatcher(), [](const std::string&) {});
    sniffer.Start();

    std::atomic<bool> stop{false};
    std::thread registrations([&] {
        for (int i = 0; !stop; i = (i + 1) % 50) {
            char id[16];
            std::snprintf(id, sizeof id, "KOLVEN_ZS0X%04d", i);
            form_.Network.Registry.AddLineDevice(id, {10, 2, 0, static_cast<std::uint8_t>(i)});
            form_.Network.Registry.WatchLineDevice(id, {10, 2, 0, static_cast<std::uint8_t>(i)});
            std::snprintf(id, sizeof id, "KOLVEN_ZWN%05d", 400 + i);
            (void)form_.Network.Registry.AddZWNDevice(id, {0x00, 0x4B, 0x4F, 0x49});
            (void)form_.Network.Registry.WatchZWNDevice(id, {0x00, 0x4B, 0x4F, 0x49});
            form_.Network.Registry.UnwatchDevice(id);
        }
    });
    std::thread closer([&] {
        // The clock follows real time, so a call's seconds (written every few
        // milliseconds here) never get 3000 ms old and every call stays whole.
        while (!stop) {
            clock_.Advance(1);
            Pass();
            std::this_thread::sleep_for(1ms);
        }
    });
    const std::size_t expectedSip = [&] {
        std::size_t n = 0;
        for (const auto& list : perAdapter) n += list.size() / 11;  // one in 11 frames
        return n;
    }();
    ASSERT_TRUE(qv::test::WaitUntil([&] { return sipFrames >= static_cast<int>(expectedSip); }, 60s))
        << sipFrames << " of " << expectedSip;
    stop = true;
    registrations.join();
    closer.join();
    sniffer.Stop();
    EXPECT_EQ(backend.opened, kAdapters);
    EXPECT_FALSE(overlapped) << "two frames were handled at the same time";

    capture_->Closer().CloseAll();
    auto files = Files('0');
    ASSERT_EQ(files.size(), static_cast<std::size_t>(kAdapters)) << Log();
    // Lines are taken in the order the calls' first packets came; match by content.
    int matched = 0;
    for (const auto& call : calls)
        for (const auto& f : files)
            if (Channel(f, 0) == Sent(call, 0) && Channel(f, 1) == Sent(call, 1)) ++matched;
    EXPECT_EQ(matched, kAdapters);
}

}  // namespace
}  // namespace qvservice::network::test
