// Registers the readers of the ZK-family recorders with the device scan's
// factory: ZK -> GetZKThread, ZKX -> GetZKXThread. `registry` receives ZKX
// recorders that stream over Ethernet; without one they are only logged.
#pragma once

#include "service/capture/readers/line_device_registry.h"
#include "service/capture/scan/reader_factory.h"

namespace qvservice::readers {

void RegisterZkReaders(ReaderFactory& factory, LineDeviceRegistry* registry = nullptr);

}  // namespace qvservice::readers
