// Switching a USB device off and on through sysfs: the device whose `serial`
// attribute matches (and, when given, whose idVendor/idProduct match) is
// found under <sysfsRoot>/bus/usb/devices/*, and its `authorized` attribute
// is written ("0" disables: the kernel unbinds the drivers and the device
// leaves the FTDI list; "1" enables it again and it is enumerated anew).
// Writing `authorized` needs the rights a udev rule grants the service user.
// The sysfs root is a parameter so tests run on a fake tree.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv::platform::usb {

namespace fs = std::filesystem;

struct UsbDeviceMatch {
    std::string serial;
    std::string vendorId;   // four hex digits, e.g. "0403"; empty: any
    std::string productId;  // e.g. "6001"; empty: any
};

// The sysfs folder of the first matching device (in name order).
Result<fs::path> FindUsbDevice(const fs::path& sysfsRoot, const UsbDeviceMatch& match);

// Writes `authorized` of the matching device; the error says which step failed.
Status SetUsbDeviceAuthorized(const fs::path& sysfsRoot, const UsbDeviceMatch& match, bool authorized);

}  // namespace qv::platform::usb
