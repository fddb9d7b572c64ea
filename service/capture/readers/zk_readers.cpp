#include "service/capture/readers/zk_readers.h"

#include "service/capture/readers/zk_reader.h"
#include "service/capture/readers/zkx_reader.h"

namespace qvservice::readers {

void RegisterZkReaders(ReaderFactory& factory, LineDeviceRegistry* registry) {
    factory.Register(qv::DeviceKind::ZK, "GetZKThread", RunZkReader);
    factory.Register(qv::DeviceKind::ZKX, "GetZKXThread",
                     [registry](ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                                std::stop_token stop) { RunZkxReader(context, std::move(device), stop, registry); });
}

}  // namespace qvservice::readers
