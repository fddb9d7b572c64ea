// The network-mode registry with the real ZM4 processor: AddLineDevice makes
// one per DeviceId, frames of 204 bytes or more feed it from byte 44 (shorter
// ones are ignored), its announcement blocks leave by UDP, and the
// registry's Acknowledge for the recorder's address lets the next one go.
#include <gtest/gtest.h>

#include <chrono>

#include "common/announcement_file.h"
#include "platform/net/udp.h"
#include "service/capture/readers/analogue_readers.h"
#include "service/capture/readers/zm4/zm4_sender.h"
#include "tests/service/registry/registry_fixture.h"

namespace qvservice::registry::test {
namespace {

using namespace std::chrono_literals;

class Zm4NetworkTest : public RegistryTest {};

TEST_F(Zm4NetworkTest, FramesFeedTheProcessorAndAcknowledgementsPaceItsBlocks) {
    auto receiver = qv::platform::UdpSocket::Bind("127.0.0.1", 0);
    ASSERT_TRUE(receiver) << receiver.error().message;
    // The senders' socket lives as long as the program, as the service's does.
    // Its local port is a free one the test picks (the service's is 5521).
    static const std::uint16_t local = [] {
        auto probe = qv::platform::UdpSocket::Bind("127.0.0.1", 0);
        return probe ? probe->port() : std::uint16_t{0};
    }();
    ASSERT_NE(local, 0);
    static readers::AnnouncementSocket socket(readers::AnnouncementPorts{"127.0.0.1", local, receiver->port()});
    readers::RegisterAnalogueNetworkProcessors(form_.Network.Registry.ProcessorKinds(), &socket);

    const std::string id = "KOLVEN_ZM400001";
    std::string wav(44, 'H');
    for (int n = 0; n < 200; ++n) wav += static_cast<char>(0x20 + n);
    qv::test::WriteFileBytes(root_.path() / "m.wav", wav);
    qv::test::WriteFileBytes(DataFolder() / (id + "Line5"), *qv::BuildAnnouncementFile({(root_.path() / "m.wav").string(), 0}));

    form_.Network.Registry.AddLineDevice(id, {127, 0, 0, 1});
    form_.Network.Registry.AddLineDevice(id, {127, 0, 0, 1});
    ASSERT_EQ(form_.Network.Registry.ProcessorCount(qv::DeviceKind::ZM4), 1u);

    Bytes frame(204, 0);
    for (std::size_t i = 0; i < 40; ++i) frame[44 + 4 * i] = 128;  // line 1 busy
    EXPECT_FALSE(form_.Network.Registry.FeedFrame(id, Bytes(203, 128)));
    for (int f = 0; f < 702; ++f) {
        ASSERT_TRUE(form_.Network.Registry.FeedFrame(id, frame));
        clock_.Advance(5);
    }
    Bytes got(1000);
    auto first = receiver->ReceiveFrom(got, 2000ms);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_EQ(first->bytes, readers::kAnnouncementBlockBytes);
    EXPECT_EQ(got[1], 0x01);
    EXPECT_EQ(got[2], 0x20);
    EXPECT_EQ(first->fromPort, local);

    ASSERT_TRUE(form_.Network.Registry.FeedFrame(id, frame));
    EXPECT_FALSE(receiver->ReceiveFrom(got, 200ms));
    form_.Network.Registry.Acknowledge({127, 0, 0, 2});  // another address: nothing
    ASSERT_TRUE(form_.Network.Registry.FeedFrame(id, frame));
    EXPECT_FALSE(receiver->ReceiveFrom(got, 200ms));
    form_.Network.Registry.Acknowledge({127, 0, 0, 1});
    ASSERT_TRUE(form_.Network.Registry.FeedFrame(id, frame));
    auto second = receiver->ReceiveFrom(got, 2000ms);
    ASSERT_TRUE(second);
    EXPECT_EQ(got[2], 0x20 + 40);

    // The outgoing call's recording is finished with the registry's recordings.
    form_.Network.Registry.FinishRecordings();
    ASSERT_TRUE(form_.RenFile.Drain(std::chrono::seconds(20)));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(DataFolder() / "TempData")) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0][0], '0');
    EXPECT_TRUE(names[0].ends_with(id + " - 1.wav")) << names[0];
}

}  // namespace
}  // namespace qvservice::registry::test
