#include "service/capture/readers/zk_readers.h"

#include "service/capture/readers/zk/zk_reader.h"
#include "service/capture/readers/zk/zkx_processor.h"
#include "service/capture/readers/zkx/zkx_reader.h"

namespace qvservice::readers {

namespace {

class ZkxNetworkProcessor final : public NetworkLineProcessor {
public:
    explicit ZkxNetworkProcessor(const NetworkProcessorSettings& s)
        : zkx_(ZkxSettings{s.deviceId, s.dataFolder, s.handOver, s.clock, qv::DeviceKind::ZKX}) {}
    void FeedFrame(std::span<const std::uint8_t> payload) override { zkx_.ProcessBlock(payload); }
    void FinishAll() override { zkx_.FinishAll(); }

private:
    ZKX zkx_;
};

}  // namespace

void RegisterZkReaders(ReaderFactory& factory, LineDeviceRegistry* registry) {
    factory.Register(qv::DeviceKind::ZK, "GetZKThread", RunZkReader);
    factory.Register(qv::DeviceKind::ZKX, "GetZKXThread",
                     [registry](ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                                std::stop_token stop) { RunZkxReader(context, std::move(device), stop, registry); });
}

void RegisterZkNetworkProcessors(NetworkProcessorFactory& factory) {
    factory.Register(qv::DeviceKind::ZKX,
                     {kNetworkPayloadOffset + 1, [](const NetworkProcessorSettings& s) -> std::unique_ptr<NetworkLineProcessor> {
                          return std::make_unique<ZkxNetworkProcessor>(s);
                      }});
}

}  // namespace qvservice::readers
