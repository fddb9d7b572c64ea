// Registers the readers of the E1 recorders with the device scan's factory:
// ZS -> TGetZSThread, ZSX -> GetZSXThread. `registry` receives ZSX recorders
// that stream over Ethernet; without one they are only logged.
#pragma once

#include "service/capture/readers/line_device_registry.h"
#include "service/capture/scan/reader_factory.h"

namespace qvservice::readers {

void RegisterE1Readers(ReaderFactory& factory, LineDeviceRegistry* registry = nullptr);

}  // namespace qvservice::readers
