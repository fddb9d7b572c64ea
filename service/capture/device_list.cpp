#include "service/capture/device_list.h"

#include <algorithm>

namespace qvservice {

void DeviceList::Replace(std::vector<std::string> serials) {
    auto held = Take(mutexupdev);
    std::lock_guard guard(CurrentDevicesGuard);
    CurrentDevices = std::move(serials);
}

std::vector<std::string> DeviceList::Current() {
    std::lock_guard guard(CurrentDevicesGuard);
    return CurrentDevices;
}

bool DeviceList::IsDeviceListed(std::string_view deviceId) {
    auto held = Take(mutexupdev);
    return Contains(deviceId);
}

bool DeviceList::Contains(std::string_view deviceId) {
    std::lock_guard guard(CurrentDevicesGuard);
    return std::find(CurrentDevices.begin(), CurrentDevices.end(), deviceId) != CurrentDevices.end();
}

}  // namespace qvservice
