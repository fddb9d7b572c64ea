// Network announcements on loopback UDP: two network-mode ZM4 processors
// share one sender socket (its port chosen by the test, as the service's is
// 5521); each block leaves from that port to the recorder's port, the second
// block of a burst waits for Acknowledge, the payloads are exact.
#include <gtest/gtest.h>

#include <chrono>

#include "common/announcement_file.h"
#include "platform/net/udp.h"
#include "service/capture/readers/zm4/zm4_sender.h"
#include "tests/service/readers/zm4/zm4_fixture.h"

namespace qvservice::readers::test {
namespace {

using namespace std::chrono_literals;

class Zm4SenderTest : public Zm4Test {
protected:
    void SetUp() override {
        Zm4Test::SetUp();
        auto receiver = qv::platform::UdpSocket::Bind("", 0);
        ASSERT_TRUE(receiver) << receiver.error().message;
        receiver_ = std::move(*receiver);
        // The senders' socket on a free loopback port of its own.
        auto probe = qv::platform::UdpSocket::Bind("127.0.0.1", 0);
        ASSERT_TRUE(probe);
        const std::uint16_t local = probe->port();
        probe = qv::platform::UdpSocket{};
        socket_ = std::make_unique<AnnouncementSocket>(AnnouncementPorts{"127.0.0.1", local, receiver_.port()});
    }
    void Announce(const std::string& deviceId, std::size_t audio, std::uint8_t seed) {
        std::string wav(44, 'H');
        for (std::size_t n = 0; n < audio; ++n) wav += static_cast<char>(seed + n);
        const fs::path path = root_.path() / (deviceId + ".wav");
        qv::test::WriteFileBytes(path, wav);
        auto bytes = qv::BuildAnnouncementFile({path.string(), 0});
        ASSERT_TRUE(bytes);
        qv::test::WriteFileBytes(DataFolder() / (deviceId + "Line5"), *bytes);
    }
    Zm4Settings NetworkSettings(const std::string& id) {
        Zm4Settings s = Settings(false);
        s.deviceId = id;
        return s;
    }
    // One frame with line 1 busy, then its announcement.
    static void Frame(ZM4& zm4) {
        std::array<std::uint8_t, kZm4FrameBytes> frame{};
        for (int i = 0; i < 40; ++i) frame[static_cast<std::size_t>(4 * i)] = 128;
        zm4.ProcessFrame(frame);
        zm4.PlayAnnouncements();
    }
    struct Got {
        Bytes payload;
        std::string from;
        std::uint16_t port = 0;
    };
    std::optional<Got> Receive(std::chrono::milliseconds wait = 2000ms) {
        Bytes buffer(1000);
        auto d = receiver_.ReceiveFrom(buffer, wait);
        if (!d) return std::nullopt;
        buffer.resize(d->bytes);
        return Got{buffer, d->fromAddress, d->fromPort};
    }
    static Bytes Block(std::uint8_t counter, std::uint8_t seed, std::size_t from) {
        Bytes b{counter, 0x01};
        for (std::size_t i = 0; i < 40; ++i) {
            b.push_back(static_cast<std::uint8_t>(seed + from + i));
            b.insert(b.end(), 3, 0);
        }
        return b;
    }

    qv::platform::UdpSocket receiver_;
    std::unique_ptr<AnnouncementSocket> socket_;
};

TEST_F(Zm4SenderTest, TwoProcessorsShareTheSocketAndWaitForAcknowledgements) {
    const std::string idA = kZm4Id, idB = "KOLVEN_ZM400002";
    Announce(idA, 200, 0x10);
    Announce(idB, 200, 0x60);
    SendWavToZM4 senderA("127.0.0.1", *socket_);
    SendWavToZM4 senderB("127.0.0.2", *socket_);
    ZM4 a(NetworkSettings(idA), &senderA);
    ZM4 b(NetworkSettings(idB), &senderB);
    // 3.5 s of signal: both outgoing calls record.
    for (int f = 0; f < 702; ++f) {
        Frame(a);
        Frame(b);
        clock_.Advance(5);
    }
    auto first = Receive();
    auto second = Receive();
    ASSERT_TRUE(first && second);
    if (first->from != "127.0.0.1") std::swap(first, second);
    EXPECT_EQ(first->from, "127.0.0.1");
    EXPECT_EQ(second->from, "127.0.0.1");  // the loopback source of both
    EXPECT_EQ(first->port, socket_->ports().localPort);
    EXPECT_EQ(second->port, socket_->ports().localPort);
    ASSERT_EQ(first->payload.size(), kAnnouncementBlockBytes);
    const std::uint8_t c = first->payload[0];
    EXPECT_EQ(first->payload, Block(c, 0x10, 0));
    EXPECT_EQ(second->payload, Block(second->payload[0], 0x60, 0));

    // Not acknowledged: the bursts wait.
    for (int f = 0; f < 5; ++f) {
        Frame(a);
        Frame(b);
    }
    EXPECT_FALSE(Receive(200ms));
    EXPECT_FALSE(senderA.IsIdle());
    senderA.Acknowledge();
    EXPECT_TRUE(senderA.IsIdle());
    Frame(a);
    Frame(b);
    auto third = Receive();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->payload, Block(third->payload[0], 0x10, 40));
    EXPECT_FALSE(Receive(200ms));  // B still waits
    senderB.Acknowledge();
    senderB.Acknowledge();  // a second acknowledgement changes nothing
    Frame(b);
    auto fourth = Receive();
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->payload, Block(fourth->payload[0], 0x60, 40));
    EXPECT_FALSE(senderB.IsIdle());
}

}  // namespace
}  // namespace qvservice::readers::test
