// The registry under concurrent use, as the service drives it: capture
// threads feeding frames under PacketLock while readers register, watch and
// unwatch recorders, the presence pass walks the online list and the sweep
// finishes silent processors. Meant for the ThreadSanitizer build (the
// QV_TSAN option), where a data race or a lock-order inversion fails it; in
// the other builds it checks the outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "service/capture/readers/e1_readers.h"
#include "tests/service/registry/registry_fixture.h"

namespace qvservice::registry::test {
namespace {

constexpr int kRecorders = 24;

std::string Id(char kind, int i) {
    char id[16];
    std::snprintf(id, sizeof id, kind == 'S' ? "KOLVEN_ZS0X%04d" : "KOLVEN_ZK0X%04d", i);
    return id;
}
Ipv4 Ip(char kind, int i) { return {10, static_cast<std::uint8_t>(kind == 'S' ? 1 : 2), 0, static_cast<std::uint8_t>(i)}; }

using RegistryStressTest = RegistryTest;

TEST_F(RegistryStressTest, FeedingWhileRecordersRegisterWatchAndUnwatchIsRaceFree) {
    readers::RegisterE1NetworkProcessors(form_.Network.Registry.ProcessorKinds());  // real ZSX processors
    ProcessorTrace& zkx = TraceKind(qv::DeviceKind::ZKX, 45);
    NetworkRegistry& r = form_.Network.Registry;
    std::atomic<int> presencePasses{0};
    NetworkThreads threads;
    threads.StartPresenceSupervisor = [&](NetworkRegistry&, const std::string&) { ++presencePasses; };
    r.SetNetworkThreads(threads);

    std::atomic<bool> registering{true};
    std::atomic<long> fed{0};
    Bytes frame(44 + 480, 0x54);
    for (std::size_t i = 44; i < frame.size(); i += 64) frame[i] = frame[i + 1] = 0xFF;

    auto feeder = [&] {
        std::uint32_t tick = 0;
        while (registering || fed.load() < 200) {
            std::lock_guard packet(form_.Network.PacketLock);
            for (char kind : {'S', 'K'}) {
                for (int i = 0; i < kRecorders; i += 3) {
                    if (auto id = r.FindByAddress(Ip(kind, i))) {
                        if (r.FeedFrame(*id, frame)) ++fed;
                        r.UpdateLastSeen(*id, ++tick);
                    }
                    r.Acknowledge(Ip(kind, i));
                }
            }
        }
    };
    auto registrar = [&](char kind) {
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < kRecorders; ++i) {
                r.StartSniffer();
                r.AddLineDevice(Id(kind, i), Ip(kind, i));
                r.WatchLineDevice(Id(kind, i), Ip(kind, i));
                if (i % 2) r.UnwatchDevice(Id(kind, i));
            }
        }
    };
    auto zwnRegistrar = [&] {
        for (int i = 0; i < kRecorders; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "KOLVEN_ZW0%05d", i);
            // The network capture registers a discovered recorder under PacketLock.
            std::lock_guard packet(form_.Network.PacketLock);
            ASSERT_TRUE(r.AddZWNDevice(id, {0x0A, 0, 0, 0}));
            ASSERT_TRUE(r.WatchZWNDevice(id, {0x0A, 0, 0, 0}));
            r.AppendZwnDevice(id);
            r.LearnZwnAddress(0, static_cast<std::uint8_t>(i), {10, 3, 0, static_cast<std::uint8_t>(i)}, 1);
        }
    };
    auto presence = [&] {
        while (registering) {
            r.WalkOnlineList([&](ipen& e) {
                const bool online = e.lastSeen != 0;
                if (online != (e.online == 1) || e.refresh) e.refresh = 0;
                e.online = online ? 1 : 0;
            });
            std::this_thread::yield();
        }
    };
    auto sweeper = [&] {
        while (registering) {
            clock_.Advance(2500);
            r.SweepSilentProcessors();
            std::this_thread::yield();
        }
    };

    std::vector<std::thread> running;
    running.emplace_back(feeder);
    running.emplace_back(feeder);
    running.emplace_back(presence);
    running.emplace_back(sweeper);
    {
        std::thread s(registrar, 'S'), k(registrar, 'K'), z(zwnRegistrar);
        s.join();
        k.join();
        z.join();
    }
    registering = false;
    for (auto& t : running) t.join();

    EXPECT_EQ(r.ProcessorCount(qv::DeviceKind::ZSX), static_cast<std::size_t>(kRecorders));
    EXPECT_EQ(r.ProcessorCount(qv::DeviceKind::ZKX), static_cast<std::size_t>(kRecorders));
    EXPECT_EQ(r.AddressListCopy().size(), static_cast<std::size_t>(3 * kRecorders));
    // The even line recorders of each kind stay watched, and every ZWN.
    EXPECT_EQ(r.OnlineListCopy().size(), static_cast<std::size_t>(kRecorders / 2 * 2 + kRecorders));
    EXPECT_GT(fed.load(), 0);
    EXPECT_FALSE(zkx.overlapped) << "a processor was fed or finished by two threads at once";
    EXPECT_EQ(presencePasses.load(), 1);
}

}  // namespace
}  // namespace qvservice::registry::test
