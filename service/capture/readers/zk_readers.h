// Registers the readers of the ZK-family recorders with the device scan's
// factory: ZK -> GetZKThread, ZKX -> GetZKXThread. `registry` receives ZKX
// recorders that stream over Ethernet; without one they are only logged.
#pragma once

#include "service/capture/readers/common/line_device_registry.h"
#include "service/capture/readers/common/network_line_processor.h"
#include "service/capture/scan/reader_factory.h"

namespace qvservice::readers {

void RegisterZkReaders(ReaderFactory& factory, LineDeviceRegistry* registry = nullptr);

// Gives the network-mode registry the ZKX line processor: frames longer
// than the forwarding header feed ZKX::ProcessBlock from byte 44.
void RegisterZkNetworkProcessors(NetworkProcessorFactory& factory);

}  // namespace qvservice::readers
