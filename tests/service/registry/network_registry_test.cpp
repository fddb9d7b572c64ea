// The network-mode device registry: hardware addresses, the address and
// online lists, one processor per recorder, the start-once network threads,
// the feed of captured frames and its size limits, acknowledgements, and the
// sweep that finishes the recordings of a recorder gone silent.
#include "service/capture/registry/network_registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "service/capture/readers/e1_readers.h"
#include "tests/service/registry/registry_fixture.h"

namespace qvservice::registry::test {
namespace {

using Prefix = std::array<std::uint8_t, 4>;

struct HardwareCase {
    std::string deviceId;
    Prefix prefix;
    std::optional<HardwareAddress> expected;  // nullopt: the conversion fails
};

class HardwareAddressTest : public ::testing::TestWithParam<HardwareCase> {};

TEST_P(HardwareAddressTest, FollowsTheDeviceNumberOfTheDeviceId) {
    const HardwareCase& c = GetParam();
    auto hw = ZwnHardwareAddress(c.deviceId, c.prefix);
    if (!c.expected) {
        EXPECT_FALSE(hw) << c.deviceId;
        return;
    }
    ASSERT_TRUE(hw) << hw.error().message;
    EXPECT_EQ(*hw, *c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareAddressTest,
    ::testing::Values(
        HardwareCase{"KOLVEN_ZW000300", {0x0A, 0x01, 0x02, 0x03}, HardwareAddress{0x0A, 0x01, 0x02, 0x03, 0x01, 0x2C}},
        HardwareCase{"KOLVEN_ZW099999", {0, 0, 0, 0}, HardwareAddress{0, 0, 0, 0, 0x86, 0x9F}},   // 390 keeps its low 8 bits
        HardwareCase{"KOLVEN_Z1W01234", {1, 2, 3, 4}, HardwareAddress{1, 2, 3, 4, 0x04, 0xD2}},   // Z1W: characters 12..15
        HardwareCase{"KOLVEN_Z1WX0007", {0, 0, 0, 0}, HardwareAddress{0, 0, 0, 0, 0x00, 0x07}},   // character 11 not read
        HardwareCase{"KOLVEN_ZW00A300", {0, 0, 0, 0}, std::nullopt},
        HardwareCase{"KOLVEN_Z1W0 123", {0, 0, 0, 0}, std::nullopt},
        HardwareCase{"KOLVEN_ZW0003", {0, 0, 0, 0}, std::nullopt}));

TEST(AddressTextTest, IsDottedDecimal) {
    EXPECT_EQ(AddressText({192, 168, 0, 20}), "192.168.0.20");
    EXPECT_EQ(AddressText({0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(AddressText({255, 10, 1, 9}), "255.10.1.9");
}

using NetworkRegistryTest = RegistryTest;

TEST_F(NetworkRegistryTest, ADuplicateAddLineDeviceKeepsTheFirstAddressAndOneProcessor) {
    TraceKind(qv::DeviceKind::ZKX, 45);
    NetworkRegistry& r = form_.Network.Registry;
    r.AddLineDevice("KOLVEN_ZK0X0003", {10, 0, 0, 1});
    r.AddLineDevice("KOLVEN_ZK0X0003", {10, 0, 0, 2});
    auto list = r.AddressListCopy();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ipv4, (Ipv4{10, 0, 0, 1}));
    EXPECT_EQ(list[0].hardware, (HardwareAddress{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(list[0].online, 1);
    EXPECT_EQ(list[0].refresh, 1);
    EXPECT_EQ(list[0].lastSeen, 0u);
    EXPECT_EQ(r.ProcessorCount(qv::DeviceKind::ZKX), 1u);
    EXPECT_EQ(r.FindByAddress({10, 0, 0, 1}), std::optional<std::string>("KOLVEN_ZK0X0003"));
    EXPECT_EQ(r.FindByAddress({10, 0, 0, 2}), std::nullopt);
}

TEST_F(NetworkRegistryTest, TheRealZsxProcessorIsMadeOncePerDeviceId) {
    readers::RegisterE1NetworkProcessors(form_.Network.Registry.ProcessorKinds());
    form_.Network.Registry.AddLineDevice("KOLVEN_ZS0X0001", {10, 0, 0, 1});
    form_.Network.Registry.AddLineDevice("KOLVEN_ZS0X0001", {10, 0, 0, 1});
    form_.Network.Registry.AddLineDevice("KOLVEN_ZS0X0002", {10, 0, 0, 2});
    EXPECT_EQ(form_.Network.Registry.ProcessorCount(qv::DeviceKind::ZSX), 2u);
    EXPECT_EQ(form_.Network.Registry.AddressListCopy().size(), 2u);
}

TEST_F(NetworkRegistryTest, AKindWithoutProcessorIsListedAndLoggedOnce) {
    form_.Network.Registry.AddLineDevice("KOLVEN_ZM400002", {10, 0, 0, 5});
    form_.Network.Registry.AddLineDevice("KOLVEN_ZM400002", {10, 0, 0, 5});
    EXPECT_EQ(form_.Network.Registry.AddressListCopy().size(), 1u);
    EXPECT_EQ(form_.Network.Registry.ProcessorCount(qv::DeviceKind::ZM4), 0u);
    EXPECT_EQ(Count(Log(), "обработка его сетевых кадров в эту сборку не входит"), 1u) << Log();
    EXPECT_FALSE(form_.Network.Registry.FeedFrame("KOLVEN_ZM400002", Bytes(300, 1)));
}

TEST_F(NetworkRegistryTest, UnwatchDeviceRemovesOneEntryAndKeepsTheOrderOfTheOthers) {
    NetworkRegistry& r = form_.Network.Registry;
    r.WatchLineDevice("KOLVEN_ZS0X0001", {10, 0, 0, 1});
    r.WatchLineDevice("KOLVEN_ZK0X0002", {10, 0, 0, 2});
    ASSERT_TRUE(r.WatchZWNDevice("KOLVEN_ZW000300", {0x0A, 1, 2, 3}));
    r.WatchLineDevice("KOLVEN_ZM400004", {10, 0, 0, 4});
    r.WatchLineDevice("KOLVEN_ZK0X0002", {10, 0, 0, 9});  // already watched: no change
    auto ids = [&] {
        std::vector<std::string> v;
        for (const auto& e : r.OnlineListCopy()) v.push_back(e.DeviceId);
        return v;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"KOLVEN_ZS0X0001", "KOLVEN_ZK0X0002", "KOLVEN_ZW000300", "KOLVEN_ZM400004"}));
    r.UnwatchDevice("KOLVEN_ZS0X0999");
    EXPECT_EQ(ids().size(), 4u);
    r.UnwatchDevice("KOLVEN_ZK0X0002");
    EXPECT_EQ(ids(), (std::vector<std::string>{"KOLVEN_ZS0X0001", "KOLVEN_ZW000300", "KOLVEN_ZM400004"}));
    EXPECT_EQ(r.OnlineListCopy()[1].hardware, (HardwareAddress{0x0A, 1, 2, 3, 1, 0x2C}));
    // It may come back, at the end.
    r.WatchLineDevice("KOLVEN_ZK0X0002", {10, 0, 0, 2});
    EXPECT_EQ(ids().back(), "KOLVEN_ZK0X0002");
}

TEST_F(NetworkRegistryTest, ANonDigitDeviceNumberFailsWithNoLockHeldAndNothingChanged) {
    NetworkRegistry& r = form_.Network.Registry;
    for (const std::string id : {"KOLVEN_ZW00A300", "KOLVEN_Z1W0X123", "KOLVEN_ZW"}) {
        auto added = r.AddZWNDevice(id, {1, 2, 3, 4});
        EXPECT_FALSE(added) << id;
        auto watched = r.WatchZWNDevice(id, {1, 2, 3, 4});
        EXPECT_FALSE(watched) << id;
        ASSERT_TRUE(form_.Network.RegistryLock.try_lock()) << "RegistryLock left held by " << id;
        form_.Network.RegistryLock.unlock();
    }
    EXPECT_TRUE(r.AddressListCopy().empty());
    EXPECT_TRUE(r.OnlineListCopy().empty());
    EXPECT_FALSE(form_.Network.WatchStarted.load());
    // The start-up restore's hooks log the refusal instead.
    r.RestoreHooks().AddZWNDevice("KOLVEN_ZW00A300", Prefix{1, 2, 3, 4});
    EXPECT_NE(Log().find("не является десятичным числом"), std::string::npos) << Log();
}

TEST_F(NetworkRegistryTest, ZwnEntriesLearnTheirAddressFromDiscoveryFrames) {
    NetworkRegistry& r = form_.Network.Registry;
    ASSERT_TRUE(r.AddZWNDevice("KOLVEN_ZW000300", {0x0A, 1, 2, 3}));
    ASSERT_TRUE(r.AddZWNDevice("KOLVEN_ZW000300", {0x0B, 1, 2, 3}));  // known: unchanged
    ASSERT_TRUE(r.WatchZWNDevice("KOLVEN_ZW000300", {0x0A, 1, 2, 3}));
    r.AddLineDevice("KOLVEN_ZS0X0001", {192, 168, 0, 20});
    EXPECT_EQ(r.AddressListCopy()[0].ipv4, (Ipv4{0, 0, 0, 0}));
    EXPECT_EQ(r.AddressListCopy()[0].hardware[0], 0x0A);
    EXPECT_FALSE(r.LearnZwnAddress(0x01, 0x2D, {10, 9, 9, 9}, 5));
    EXPECT_TRUE(r.LearnZwnAddress(0x01, 0x2C, {10, 9, 9, 9}, 777));
    EXPECT_EQ(r.FindByAddress({10, 9, 9, 9}), std::optional<std::string>("KOLVEN_ZW000300"));
    EXPECT_EQ(r.OnlineListCopy()[0].lastSeen, 777u);
    r.UpdateLastSeen("KOLVEN_ZW000300", 900);
    EXPECT_EQ(r.AddressListCopy()[0].lastSeen, 900u);
    EXPECT_EQ(r.OnlineListCopy()[0].lastSeen, 900u);
    EXPECT_EQ(r.AddressListCopy()[1].ipv4, (Ipv4{192, 168, 0, 20}));  // a line recorder keeps its own
}

TEST_F(NetworkRegistryTest, ZwnDevicesHoldOneEntryPerDeviceIdWithReadRequestSet) {
    NetworkRegistry& r = form_.Network.Registry;
    r.AppendZwnDevice("KOLVEN_Z1W00001");
    r.AppendZwnDevice("KOLVEN_Z1W00001");
    zwnlinfo* e = r.FindZwnDevice("KOLVEN_Z1W00001");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->readRequest, 1);
    EXPECT_EQ(e->writeRequest, 0);
    EXPECT_EQ(r.FindZwnDevice("KOLVEN_Z1W00002"), nullptr);
}

TEST_F(NetworkRegistryTest, TwentyConcurrentStartSnifferCallsStartOneSniffer) {
    std::atomic<int> starts{0};
    NetworkFolders given;
    NetworkThreads threads;
    threads.StartSniffer = [&](const NetworkFolders& f) {
        given = f;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow start widens the window
        ++starts;
    };
    form_.Network.Registry.SetNetworkThreads(threads);
    std::vector<std::thread> callers;
    std::atomic<bool> go{false};
    for (int i = 0; i < 20; ++i)
        callers.emplace_back([&] {
            while (!go) std::this_thread::yield();
            form_.Network.Registry.StartSniffer();
        });
    go = true;
    for (auto& t : callers) t.join();
    EXPECT_EQ(starts.load(), 1);
    EXPECT_TRUE(form_.Network.SnifferStarted.load());
    EXPECT_EQ(given.DataFolder, form_.DataFolder);
    EXPECT_EQ(given.HttpFolder, form_.HttpFolder);
    EXPECT_EQ(given.ServiceFolder, form_.ServiceFolder);
}

TEST_F(NetworkRegistryTest, EachNetworkThreadStartsOnceAndAMissingStarterLogsOnce) {
    std::atomic<int> supervisors{0};
    NetworkThreads threads;
    threads.StartPresenceSupervisor = [&](NetworkRegistry& r, const std::string& data) {
        EXPECT_EQ(&r, &form_.Network.Registry);
        EXPECT_EQ(data, form_.DataFolder);
        ++supervisors;
    };
    form_.Network.Registry.SetNetworkThreads(threads);
    form_.Network.Registry.WatchLineDevice("KOLVEN_ZS0X0001", {10, 0, 0, 1});
    form_.Network.Registry.WatchLineDevice("KOLVEN_ZK0X0002", {10, 0, 0, 2});
    ASSERT_TRUE(form_.Network.Registry.WatchZWNDevice("KOLVEN_ZW000300", {0, 0, 0, 0}));
    EXPECT_EQ(supervisors.load(), 1);
    for (int i = 0; i < 3; ++i) {
        form_.Network.Registry.StartSniffer();
        form_.Network.Registry.StartStopZWNThread();
    }
    EXPECT_EQ(Count(Log(), "Sniffer не запущен"), 1u) << Log();
    EXPECT_EQ(Count(Log(), "StopZWNThread не запущен"), 1u) << Log();
    EXPECT_TRUE(form_.Network.StopThreadStarted.load());
}

struct FrameCase {
    std::string deviceId;
    std::size_t frameBytes;
    bool fed;
    std::size_t payloadBytes;
};

class FeedFrameTest : public RegistryTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FeedFrameTest, GivesTheProcessorTheFrameFromByte44WhenLongEnough) {
    ProcessorTrace& zsx = TraceKind(qv::DeviceKind::ZSX, 45);
    ProcessorTrace& zkx = TraceKind(qv::DeviceKind::ZKX, 45);
    ProcessorTrace& zm4 = TraceKind(qv::DeviceKind::ZM4, 204);
    form_.Network.Registry.AddLineDevice("KOLVEN_ZS0X0001", {10, 0, 0, 1});
    form_.Network.Registry.AddLineDevice("KOLVEN_ZK0X0002", {10, 0, 0, 2});
    form_.Network.Registry.AddLineDevice("KOLVEN_ZM400003", {10, 0, 0, 3});
    const FrameCase& c = GetParam();
    Bytes frame(c.frameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(form_.Network.Registry.FeedFrame(c.deviceId, frame), c.fed);
    ProcessorTrace& t = c.deviceId[8] == 'S' ? zsx : c.deviceId[8] == 'K' ? zkx : zm4;
    if (c.fed) {
        ASSERT_EQ(t.payloadSizes, std::vector<std::size_t>{c.payloadBytes});
        EXPECT_EQ(t.firstBytes[0], 44);
    } else {
        EXPECT_TRUE(t.payloadSizes.empty());
    }
    for (ProcessorTrace* other : {&zsx, &zkx, &zm4})
        if (other != &t) {
            EXPECT_TRUE(other->payloadSizes.empty());
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FeedFrameTest,
                         ::testing::Values(FrameCase{"KOLVEN_ZS0X0001", 44, false, 0},
                                           FrameCase{"KOLVEN_ZS0X0001", 45, true, 1},
                                           FrameCase{"KOLVEN_ZS0X0001", 1044, true, 1000},
                                           FrameCase{"KOLVEN_ZK0X0002", 20, false, 0},
                                           FrameCase{"KOLVEN_ZK0X0002", 524, true, 480},
                                           FrameCase{"KOLVEN_ZM400003", 203, false, 0},
                                           FrameCase{"KOLVEN_ZM400003", 204, true, 160},
                                           FrameCase{"KOLVEN_ZS0X0999", 500, false, 0},    // not registered
                                           FrameCase{"KOLVEN_ZW000300", 500, false, 0}));  // no line processor

TEST_F(NetworkRegistryTest, ShortFramesAreLoggedOncePerRecorder) {
    TraceKind(qv::DeviceKind::ZSX, 45);
    form_.Network.Registry.AddLineDevice("KOLVEN_ZS0X0001", {10, 0, 0, 1});
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(form_.Network.Registry.FeedFrame("KOLVEN_ZS0X0001", Bytes(10)));
    EXPECT_EQ(Count(Log(), "длиной 10 байт"), 1u) << Log();
}

class Sender final : public readers::AnnouncementSender {
public:
    explicit Sender(std::string address) : address_(std::move(address)) {}
    const std::string& address() const override { return address_; }
    void Acknowledge() override { ++acks; }
    int acks = 0;

private:
    std::string address_;
};

TEST_F(NetworkRegistryTest, AcknowledgeReachesEverySenderOfTheDestinationAddress) {
    Sender a("10.0.0.3"), b("10.0.0.30"), c("10.0.0.3");
    form_.Network.Registry.AddAnnounceSender(&a);
    form_.Network.Registry.AddAnnounceSender(&b);
    form_.Network.Registry.AddAnnounceSender(&c);
    form_.Network.Registry.AddAnnounceSender(&c);  // listed once
    form_.Network.Registry.Acknowledge({10, 0, 0, 3});
    form_.Network.Registry.Acknowledge({10, 0, 0, 3});
    EXPECT_EQ(a.acks, 2);
    EXPECT_EQ(b.acks, 0);
    EXPECT_EQ(c.acks, 2);
}

TEST_F(NetworkRegistryTest, AProcessorGivenFramesAndThenNoneFor10SecondsFinishesItsRecordings) {
    ProcessorTrace& t = TraceKind(qv::DeviceKind::ZSX, 45);
    form_.Network.Registry.AddLineDevice("KOLVEN_ZS0X0001", {10, 0, 0, 1});
    form_.Network.Registry.SweepSilentProcessors();
    EXPECT_EQ(t.finishes, 0);  // never fed: nothing to finish
    ASSERT_TRUE(form_.Network.Registry.FeedFrame("KOLVEN_ZS0X0001", Bytes(100)));
    clock_.Advance(9999);
    form_.Network.Registry.SweepSilentProcessors();
    EXPECT_EQ(t.finishes, 0);
    clock_.Advance(1);
    form_.Network.Registry.SweepSilentProcessors();
    EXPECT_EQ(t.finishes, 1);
    clock_.Advance(60000);
    form_.Network.Registry.SweepSilentProcessors();
    EXPECT_EQ(t.finishes, 1);  // once per silence
    EXPECT_EQ(Count(Log(), "Нет сетевых кадров от устройства 10 с"), 1u) << Log();
    ASSERT_TRUE(form_.Network.Registry.FeedFrame("KOLVEN_ZS0X0001", Bytes(100)));
    clock_.Advance(10000);
    form_.Network.Registry.SweepSilentProcessors();
    EXPECT_EQ(t.finishes, 2);
}

TEST_F(NetworkRegistryTest, FinishRecordingsFinishesEveryProcessorAndLaterFramesAreIgnored) {
    ProcessorTrace& t = TraceKind(qv::DeviceKind::ZSX, 45);
    form_.Network.Registry.AddLineDevice("KOLVEN_ZS0X0001", {10, 0, 0, 1});
    form_.Network.Registry.AddLineDevice("KOLVEN_ZS0X0002", {10, 0, 0, 2});
    form_.Network.Registry.FinishRecordings();
    EXPECT_EQ(t.finishes, 2);
    EXPECT_FALSE(form_.Network.Registry.FeedFrame("KOLVEN_ZS0X0001", Bytes(100)));
}

}  // namespace
}  // namespace qvservice::registry::test
