#include "service/capture/readers/analogue_readers.h"

#include "service/capture/readers/zm_reader.h"

namespace qvservice::readers {

void RegisterAnalogueReaders(ReaderFactory& factory) {
    factory.Register(qv::DeviceKind::ZM, "TGetZMThread", RunZmReader);
}

}  // namespace qvservice::readers
