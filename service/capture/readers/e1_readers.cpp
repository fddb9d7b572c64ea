#include "service/capture/readers/e1_readers.h"

#include "service/capture/readers/zs/zs_reader.h"
#include "service/capture/readers/zsx/zsx_reader.h"

namespace qvservice::readers {

namespace {

class ZsxNetworkProcessor final : public NetworkLineProcessor {
public:
    explicit ZsxNetworkProcessor(const NetworkProcessorSettings& s)
        : zsx_(ZsxSettings{s.deviceId, s.dataFolder, s.serviceFolder, s.handOver, s.clock}) {}
    void FeedFrame(std::span<const std::uint8_t> payload) override { zsx_.ProcessBlock(payload); }
    void FinishAll() override { zsx_.FinishAll(); }

private:
    ZSX zsx_;
};

}  // namespace

void RegisterE1Readers(ReaderFactory& factory, LineDeviceRegistry* registry) {
    factory.Register(qv::DeviceKind::ZS, "TGetZSThread", RunZsReader);
    factory.Register(qv::DeviceKind::ZSX, "GetZSXThread",
                     [registry](ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                                std::stop_token stop) { RunZsxReader(context, std::move(device), stop, registry); });
}

void RegisterE1NetworkProcessors(NetworkProcessorFactory& factory) {
    factory.Register(qv::DeviceKind::ZSX,
                     {kNetworkPayloadOffset + 1, [](const NetworkProcessorSettings& s) -> std::unique_ptr<NetworkLineProcessor> {
                          return std::make_unique<ZsxNetworkProcessor>(s);
                      }});
}

}  // namespace qvservice::readers
