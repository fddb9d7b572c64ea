// The Z1W steps: the command frames byte for byte (and as tshark reads an
// injected one), registration during a search, one request per
// announcement, the reply files, and the write confirmed only by a reply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "common/device_slot_file.h"
#include "common/ip_checksum.h"
#include "platform/fs/file_ops.h"
#include "service/network/z1w_exchange.h"
#include "tests/service/network/network_fixture.h"

namespace qvservice::network::test {
namespace {

using qv::platform::pcap::CaptureSource;
using qv::platform::pcap::NextFrame;

// An adapter that keeps what is injected through it.
class RecordingSource final : public CaptureSource {
public:
    const std::string& name() const override { return name_; }
    NextFrame Next(int) override { return {}; }
    qv::Status Inject(std::span<const std::uint8_t> frame) override {
        std::lock_guard lock(mutex_);
        frames_.emplace_back(frame.begin(), frame.end());
        return {};
    }
    std::vector<Bytes> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    std::string name_ = "test0";
    std::mutex mutex_;
    std::vector<Bytes> frames_;
};

const qvsim::net::Mac kZ1wMac{'Z', '1', 'W', 'K', 0x00, 0x05};
const qvsim::net::Ipv4 kZ1wIp{10, 0, 0, 9};
const std::string kZ1wId = "KOLVEN_Z1WK0005";

Bytes Command(const Bytes& frame) { return Bytes(frame.begin() + 42, frame.end()); }
std::string Verb(const Bytes& frame) { return std::string(frame.begin() + 50, frame.begin() + 53); }

TEST(IpChecksum, KnownValues) {
    const std::uint8_t three[] = {1, 2, 3};
    EXPECT_EQ(qv::IpChecksum(three), 0xFDFB);
    EXPECT_EQ(qv::IpChecksum({}), 0xFFFF);
    // A header whose checksum is filled in sums to zero.
    const Bytes q = Z1wCommandFrame(Z1wQueryCommand(), {1, 2, 3, 4, 5, 6}, {192, 168, 0, 10});
    EXPECT_EQ(qv::IpChecksum(std::span(q).subspan(14, 20)), 0);
}

TEST(Z1wFrames, QueryAndSettingsFramesByteForByte) {
    struct Case {
        Bytes command;
        std::size_t frameBytes;
        std::uint8_t totalLength, udpLength, sum0, sum1;
    };
    Z1wSettings settings{};
    for (std::size_t i = 0; i < settings.size(); ++i) settings[i] = static_cast<std::uint8_t>(i * 7);
    const Case cases[] = {{Z1wQueryCommand(), 53, 39, 19, 0xFB, 0xF6},
                          {Z1wSettingsCommand(settings), 113, 99, 79, 0xFB, 0xBA}};
    const Mac mac{0x5A, 0x31, 0x57, 0x4B, 0x00, 0x05};
    for (const Case& c : cases) {
        const Bytes f = Z1wCommandFrame(c.command, mac, {192, 168, 0, 10});
        ASSERT_EQ(f.size(), c.frameBytes);
        EXPECT_TRUE(std::equal(mac.begin(), mac.end(), f.begin()));
        EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), Bytes(6, 0));
        const Bytes header(f.begin() + 12, f.begin() + 42);
        const Bytes expected{0x08, 0x00, 0x45, 0, 0, c.totalLength, 0, 29, 0, 0, 254, 17, c.sum0, c.sum1, 0, 0, 0, 0,
                             192, 168, 0, 10, 0x15, 0x90, 0x15, 0x91, 0, c.udpLength, 0, 0};
        EXPECT_EQ(header, expected);
        EXPECT_EQ(Command(f), c.command);
    }
    EXPECT_EQ(Z1wQueryCommand(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 'Q', 'U', 'E'}));
    const Bytes pro = Z1wSettingsCommand(settings);
    ASSERT_EQ(pro.size(), 71u);
    EXPECT_EQ(std::string(pro.begin() + 8, pro.begin() + 11), "PRO");
    EXPECT_TRUE(std::equal(settings.begin(), settings.end(), pro.begin() + 19));
}

TEST(Z1wFrames, DeviceNumbers) {
    struct Case {
        std::uint8_t high, low;
        std::optional<std::string> id;
    };
    const Case cases[] = {{0, 5, "KOLVEN_Z1WK0005"},
                          {1, 44, "KOLVEN_Z1WK0300"},
                          {0x27, 0x0F, "KOLVEN_Z1WK9999"},
                          {0x27, 0x10, std::nullopt},
                          {0xFF, 0xFF, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(Z1wDeviceId(c.high, c.low), c.id) << int(c.high) << " " << int(c.low);
}

TEST(Z1wFrames, TsharkReadsAnInjectedFrameAsUdp5520To5521WithAGoodChecksum) {
    qv::test::TempFolder folder("qv-z1w-inject");
    const fs::path replay = folder.path() / "in.pcap", inject = folder.path() / "out.pcap";
    {
        auto writer = qv::platform::pcap::PcapWriter::Create(replay.string());
        ASSERT_TRUE(writer);
    }
    auto backend = qv::platform::pcap::MakeReplayBackend({replay.string(), inject.string(), 0});
    auto source = backend->Open(replay.string());
    ASSERT_TRUE(source) << source.error().message;
    ASSERT_TRUE((*source)->Inject(Z1wCommandFrame(Z1wQueryCommand(), kZ1wMac, {192, 168, 0, 10})));
    const fs::path fields = folder.path() / "fields.txt";
    const std::string command = "tshark -r '" + inject.string() +
                                "' -o ip.check_checksum:TRUE -T fields -e udp.srcport -e udp.dstport -e ip.checksum.status"
                                " -e ip.dst -e udp.length > '" + fields.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(qv::test::ReadFileBytes(fields), "5520\t5521\t1\t192.168.0.10\t19\n");
}

class Z1wTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        ASSERT_TRUE(qv::platform::WriteFileAtomically(DataFolder() / "ZWN", qv::NewSlotFileContent(qv::SlotFileKind::ZWN)));
        exchange_ = std::make_unique<Z1wExchange>(form_, &clock_, [this](const std::string& m) {
            std::lock_guard lock(logMutex_);
            log_ += m + "\n";
        });
        auto& hooks = capture_->Dispatcher().hooks;
        hooks.Z1wDiscovery = [this](CaptureSource* h, std::span<const std::uint8_t> f) { exchange_->Discovery(h, f); };
        hooks.Z1wReply = [this](CaptureSource*, std::span<const std::uint8_t> f) { exchange_->Reply(f); };
    }
    void TearDown() override {
        exchange_.reset();
        NetworkTest::TearDown();
    }

    void Announce(const qvsim::net::Mac& mac = kZ1wMac) {
        const Bytes f = qvsim::net::ArpAnnouncement(mac, kZ1wIp);
        capture_->Dispatcher().ProcessPacket(&adapter_, f, static_cast<std::uint32_t>(f.size()));
    }
    // The recorder's reply: "ANS", 8 bytes, then the 58-byte settings copy
    // (its hardware address first).
    void Reply(const Bytes& copy, const qvsim::net::Mac& from = kZ1wMac) {
        Bytes payload{'A', 'N', 'S'};
        payload.insert(payload.end(), 8, 0);
        payload.insert(payload.end(), copy.begin(), copy.end());
        const Bytes f = qvsim::net::UdpFrame(from, qvsim::net::kComputerMac, kZ1wIp, kComputerIp, kZ1wCommandPort,
                                             kZ1wCommandSourcePort, payload);
        ASSERT_EQ(f.size(), 111u);
        capture_->Dispatcher().ProcessPacket(&adapter_, f, static_cast<std::uint32_t>(f.size()));
    }
    static Bytes Copy(std::uint8_t fill) {
        Bytes c(58, fill);
        std::copy(kZ1wMac.begin(), kZ1wMac.end(), c.begin());
        return c;
    }
    bool Exists(const std::string& name) const { return fs::exists(DataFolder() / name); }
    std::string File(const std::string& name) const { return qv::test::ReadFileBytes(DataFolder() / name); }
    std::string SlotId(std::uint32_t record) {
        auto slots = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZWN, qv::DeviceSlotFile::Access::Read);
        EXPECT_TRUE(slots);
        auto id = slots->ReadText(record, qv::SlotField::DeviceId);
        return id ? *id : "";
    }

    RecordingSource adapter_;
    std::unique_ptr<Z1wExchange> exchange_;
    std::mutex logMutex_;
    std::string log_;
};

TEST_F(Z1wTest, AnnouncementDuringASearchRegistersAndReadsAtOnce) {
    form_.Network.SearchActive = true;
    Announce();
    EXPECT_EQ(SlotId(0), kZ1wId);
    EXPECT_NE(form_.Network.Registry.FindZwnDevice(kZ1wId), nullptr);
    const auto online = form_.Network.Registry.OnlineListCopy();
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0].DeviceId, kZ1wId);
    EXPECT_EQ(online[0].hardware[4], 0);
    EXPECT_EQ(online[0].hardware[5], 5);
    EXPECT_EQ(form_.Network.Registry.AddressListCopy().size(), 1u);
    EXPECT_EQ(File("read"), "10.0.0.9");
    const auto sent = adapter_.Frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Z1wCommandFrame(Z1wQueryCommand(), kZ1wMac, kZ1wIp));

    // The next announcement: nothing pending, nothing sent; still one slot.
    Announce();
    EXPECT_EQ(adapter_.Frames().size(), 1u);
    EXPECT_EQ(SlotId(1), "");
}

TEST_F(Z1wTest, NothingIsRegisteredWithTheSwitchClearOrFromAZwn) {
    Announce();
    const qvsim::net::Mac zwn{0x00, 0x4B, 0x4F, 'I', 0x00, 0x05};
    form_.Network.SearchActive = true;
    Announce(zwn);
    EXPECT_EQ(form_.Network.Registry.FindZwnDevice(kZ1wId), nullptr);
    EXPECT_TRUE(adapter_.Frames().empty());
    EXPECT_EQ(SlotId(0), "");
    EXPECT_FALSE(Exists("read"));
    EXPECT_TRUE(form_.Network.Registry.OnlineListCopy().empty());
}

TEST_F(Z1wTest, TheMakerPrefixWithSmallIRegistersToo) {
    const qvsim::net::Mac maker{0x00, 0x4B, 0x4F, 'i', 0x01, 0x2C};
    form_.Network.SearchActive = true;
    Announce(maker);
    EXPECT_NE(form_.Network.Registry.FindZwnDevice("KOLVEN_Z1WK0300"), nullptr);
    EXPECT_EQ(adapter_.Frames().size(), 1u);
}

TEST_F(Z1wTest, DeviceNumbersAboveTheLimitAreLoggedNotRegistered) {
    form_.Network.SearchActive = true;
    Announce({'Z', '1', 'W', 'K', 0x27, 0x10});
    EXPECT_TRUE(form_.Network.Registry.OnlineListCopy().empty());
    EXPECT_TRUE(adapter_.Frames().empty());
    EXPECT_NE(log_.find("10000"), std::string::npos) << log_;
}

TEST_F(Z1wTest, AReplyFromTheRecorderIsSavedAndAnyOtherIgnored) {
    form_.Network.SearchActive = true;
    Announce();
    form_.Network.SearchActive = false;
    // Another sender with the same device-number bytes is not the recorder.
    Reply(Copy(0x11), {0x02, 0, 0, 0, 0x00, 0x05});
    EXPECT_FALSE(Exists(kZ1wId));
    EXPECT_FALSE(Exists("readdone"));
    Reply(Copy(0x22));
    const Bytes copy = Copy(0x22);
    EXPECT_EQ(File(kZ1wId), std::string(copy.begin(), copy.end()));
    EXPECT_TRUE(Exists("readdone"));
    EXPECT_FALSE(Exists("writedone"));
}

TEST_F(Z1wTest, AWriteIsFollowedByAQueryAndConfirmedOnlyByItsReply) {
    form_.Network.SearchActive = true;
    Announce();
    form_.Network.SearchActive = false;
    Reply(Copy(0x22));
    registry::zwnlinfo* record = form_.Network.Registry.FindZwnDevice(kZ1wId);
    ASSERT_NE(record, nullptr);
    Bytes block = Copy(0x33);
    block.resize(52);
    record->RequestWrite(block);

    Announce();
    auto sent = adapter_.Frames();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[1].size(), 113u);
    EXPECT_EQ(Verb(sent[1]), "PRO");
    EXPECT_TRUE(std::equal(block.begin(), block.end(), sent[1].begin() + 42 + 19));
    // The answer file still holds the last reply, nothing is confirmed yet.
    const Bytes before = Copy(0x22);
    EXPECT_EQ(File(kZ1wId), std::string(before.begin(), before.end()));
    EXPECT_FALSE(Exists("writedone"));

    // The query comes from the timer, 500 ms later, not before.
    clock_.Advance(499);
    exchange_->SendDueQueries();
    EXPECT_EQ(adapter_.Frames().size(), 2u);
    clock_.Advance(1);
    exchange_->SendDueQueries();
    sent = adapter_.Frames();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2], Z1wCommandFrame(Z1wQueryCommand(), kZ1wMac, kZ1wIp));

    // A reply that differs in byte 40 does not confirm; the written one does.
    Bytes wrong = Copy(0x33);
    wrong[40] ^= 1;
    Reply(wrong);
    EXPECT_FALSE(Exists("writedone"));
    Reply(Copy(0x33));
    EXPECT_TRUE(Exists("writedone"));
}

TEST_F(Z1wTest, ASilentRecorderLeavesNoWritedone) {
    form_.Network.SearchActive = true;
    Announce();
    form_.Network.SearchActive = false;
    registry::zwnlinfo* record = form_.Network.Registry.FindZwnDevice(kZ1wId);
    ASSERT_NE(record, nullptr);
    record->RequestWrite(Bytes(52, 0x44));
    ASSERT_TRUE(qv::platform::WriteFileAtomically(DataFolder() / "writedone", ""));  // a stale one
    Announce();
    clock_.Advance(600);
    exchange_->SendDueQueries();
    EXPECT_EQ(adapter_.Frames().size(), 3u);
    EXPECT_FALSE(Exists("writedone"));
    EXPECT_FALSE(Exists(kZ1wId));
}

TEST_F(Z1wTest, AReadThatCannotWriteItsFileStaysPending) {
    form_.Network.SearchActive = true;
    fs::create_directories(DataFolder() / "read");  // `read` cannot be written
    Announce();
    EXPECT_TRUE(adapter_.Frames().empty());
    fs::remove(DataFolder() / "read");
    form_.Network.SearchActive = false;
    Announce();
    EXPECT_EQ(File("read"), "10.0.0.9");
    EXPECT_EQ(adapter_.Frames().size(), 1u);
}

}  // namespace
}  // namespace qvservice::network::test
