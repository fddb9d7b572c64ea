// Registers the readers of the E1 recorders with the device scan's factory:
// ZS -> TGetZSThread, ZSX -> GetZSXThread. `registry` receives ZSX recorders
// that stream over Ethernet; without one they are only logged.
//
// RegisterE1NetworkProcessors gives the network-mode registry the ZSX line
// processor for recorders that stream over Ethernet: the payload of each
// captured frame goes to ZSX::ProcessBlock; frames of 44 bytes or less carry
// no payload and are ignored.
#pragma once

#include "service/capture/readers/common/line_device_registry.h"
#include "service/capture/readers/common/network_line_processor.h"
#include "service/capture/scan/reader_factory.h"

namespace qvservice::readers {

void RegisterE1Readers(ReaderFactory& factory, LineDeviceRegistry* registry = nullptr);
void RegisterE1NetworkProcessors(NetworkProcessorFactory& factory);

}  // namespace qvservice::readers
