#include "service/capture/readers/analogue_readers.h"

#include "service/capture/readers/zm4/zm4_processor.h"
#include "service/capture/readers/zm4/zm4_reader.h"
#include "service/capture/readers/zm4/zm4_sender.h"
#include "service/capture/readers/zm/zm_reader.h"

namespace qvservice::readers {

namespace {

inline constexpr std::size_t kZm4MinFrameBytes = kNetworkPayloadOffset + kZm4FrameBytes;  // 204

class Zm4NetworkProcessor final : public NetworkLineProcessor {
public:
    Zm4NetworkProcessor(const NetworkProcessorSettings& s, AnnouncementSocket& socket)
        : sender_(s.addressText, socket),
          zm4_(Zm4Settings{s.deviceId, s.dataFolder, s.httpFolder, s.serviceFolder, false, s.handOver, s.clock},
               &sender_) {
        if (s.addAnnounceSender) s.addAnnounceSender(&sender_);
    }
    void FeedFrame(std::span<const std::uint8_t> payload) override {
        zm4_.ProcessFrame(payload.first(std::min(payload.size(), kZm4FrameBytes)));
        zm4_.PlayAnnouncements();
    }
    void FinishAll() override { zm4_.FinishAll(); }

private:
    SendWavToZM4 sender_;  // outlives the processor that posts to it
    ZM4 zm4_;
};

}  // namespace

void RegisterAnalogueReaders(ReaderFactory& factory, LineDeviceRegistry* registry) {
    factory.Register(qv::DeviceKind::ZM, "TGetZMThread", RunZmReader);
    factory.Register(qv::DeviceKind::ZM4, "GetZM4Thread",
                     [registry](ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                                std::stop_token stop) { RunZm4Reader(context, std::move(device), stop, registry); });
}

void RegisterAnalogueNetworkProcessors(NetworkProcessorFactory& factory, AnnouncementSocket* socket) {
    AnnouncementSocket* use = socket ? socket : &SharedAnnouncementSocket();
    factory.Register(qv::DeviceKind::ZM4,
                     {kZm4MinFrameBytes, [use](const NetworkProcessorSettings& s) -> std::unique_ptr<NetworkLineProcessor> {
                          return std::make_unique<Zm4NetworkProcessor>(s, *use);
                      }});
}

}  // namespace qvservice::readers
