// DeviceList: the recorders the device scan found on the bus, part of
// TForm1. CurrentDevices is rebuilt by each scan under mutexupdev (waited for
// at most 5000 ms) and its guard; a reader asks whether its recorder is still
// listed through IsDeviceListed, under the same two locks. The guard is taken
// always, so a reader whose wait for mutexupdev ran out still reads a whole
// list. PreviousDevices and StartupScan are the scan's own.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/capture/service_locks.h"

namespace qvservice {

class DeviceList {
public:
    static constexpr std::chrono::milliseconds kListWait{5000};  // the wait for mutexupdev

    // CurrentDevices := `serials` (under mutexupdev and the guard).
    void Replace(std::vector<std::string> serials);
    // A copy of CurrentDevices (under the guard).
    std::vector<std::string> Current();
    // `deviceId` is in CurrentDevices: under mutexupdev and the guard
    // (IsDeviceListed), or under the guard alone (Contains, the scan's own
    // check while it runs).
    bool IsDeviceListed(std::string_view deviceId);
    bool Contains(std::string_view deviceId);

    std::vector<std::string> PreviousDevices;  // serials of the previous scan (the scan's own)
    std::atomic<bool> StartupScan{false};      // true while the first device scan runs

private:
    RankedMutex mutexupdev{"mutexupdev", ServiceLock::DeviceListUpdate, kListWait};
    RankedMutex CurrentDevicesGuard{"CurrentDevicesGuard", ServiceLock::DeviceListGuard};
    std::vector<std::string> CurrentDevices;  // serials of the last scan
};

}  // namespace qvservice
