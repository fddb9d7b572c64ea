#include "service/capture/readers/e1_readers.h"

#include "service/capture/readers/zs_reader.h"
#include "service/capture/readers/zsx_reader.h"

namespace qvservice::readers {

void RegisterE1Readers(ReaderFactory& factory, LineDeviceRegistry* registry) {
    factory.Register(qv::DeviceKind::ZS, "TGetZSThread", RunZsReader);
    factory.Register(qv::DeviceKind::ZSX, "GetZSXThread",
                     [registry](ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                                std::stop_token stop) { RunZsxReader(context, std::move(device), stop, registry); });
}

}  // namespace qvservice::readers
