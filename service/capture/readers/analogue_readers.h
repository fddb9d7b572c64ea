// Registers the readers of the analogue recorders with the device scan's
// factory: ZM -> TGetZMThread (the number source comes with the context).
#pragma once

#include "service/capture/scan/reader_factory.h"

namespace qvservice::readers {

void RegisterAnalogueReaders(ReaderFactory& factory);

}  // namespace qvservice::readers
