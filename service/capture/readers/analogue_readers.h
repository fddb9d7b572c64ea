// Registers the readers of the analogue recorders with the device scan's
// factory: ZM -> TGetZMThread (the number source comes with the context),
// ZM4 -> GetZM4Thread. `registry` receives ZM4 recorders that stream over
// Ethernet; without one they are only logged.
#pragma once

#include "service/capture/readers/common/line_device_registry.h"
#include "service/capture/readers/common/network_line_processor.h"
#include "service/capture/scan/reader_factory.h"

namespace qvservice::readers {

class AnnouncementSocket;

void RegisterAnalogueReaders(ReaderFactory& factory, LineDeviceRegistry* registry = nullptr);

// Gives the network-mode registry the ZM4 line processor: frames of at
// least 204 bytes (44 bytes of headers, 160 of audio) feed ZM4::ProcessFrame,
// then PlayAnnouncements; each processor's SendWavToZM4 sends from `socket`
// (null: the process's socket on port 5521) and is listed with the registry
// for the acknowledgements.
void RegisterAnalogueNetworkProcessors(NetworkProcessorFactory& factory, AnnouncementSocket* socket = nullptr);

}  // namespace qvservice::readers
