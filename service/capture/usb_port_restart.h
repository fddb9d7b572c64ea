// USB port restart: one switch (disable or enable) of a recorder's FTDI
// bridge, recorded in a flag file and a ServiceLog line. The readers call it
// twice in their device-loss recovery: disable, a pause, enable; while
// disabled the recorder leaves the FTDI list, so the device scan sees it as
// new afterwards and starts a fresh reader.
//
// The switch is the sysfs `authorized` attribute of the USB device whose
// serial is the DeviceId. The outcome reported (flag file, log line and the
// returned status) is that of the sysfs write itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qvservice {

struct UsbPortRestartConfig {
    std::filesystem::path dataFolder;            // flag files and QVService.log
    std::filesystem::path sysfsRoot = "/sys";
};

// "USB\VID_0403&PID_6001\" followed by the DeviceId.
std::string UsbInstanceId(std::string_view deviceId);

// state 0 disables, any other value enables. Leaves `noer1`/`noer2` (success)
// or `er1`/`er2` (failure) in the DataFolder and appends the log line; the
// three other flag files are left as they are.
qv::Status SetUsbPortState(const UsbPortRestartConfig& config, std::string_view instanceId, int state);

}  // namespace qvservice
