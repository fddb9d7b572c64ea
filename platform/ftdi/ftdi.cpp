// Status names and the one place the bus back end is chosen.
#include "platform/ftdi/ftdi.h"

#include <cstdlib>

namespace qv::platform::ftdi {

const char* FtStatusName(FtStatus status) {
    switch (status) {
        case FtStatus::Ok: return "ok";
        case FtStatus::InvalidHandle: return "invalid handle";
        case FtStatus::DeviceNotFound: return "device not found";
        case FtStatus::DeviceNotOpened: return "device not opened";
        case FtStatus::IoError: return "I/O error";
        case FtStatus::InsufficientResources: return "insufficient resources";
        case FtStatus::InvalidParameter: return "invalid parameter";
        case FtStatus::InvalidBaudRate: return "invalid baud rate";
    }
    return "unknown status";
}

std::unique_ptr<FtdiBus> OpenFtdiBus() {
    const char* sim = std::getenv("QV_FTDI_SIM");
    if (sim != nullptr && *sim != '\0') return MakeSimFtdiBus(sim);
    return MakeLibftdiBus();
}

}  // namespace qv::platform::ftdi
