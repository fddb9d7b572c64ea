// What a USB reader of a network-capable recorder (ZSX) asks of the service's
// network-mode device registry when the recorder reports that it streams
// over Ethernet: start the network capture once, register the recorder (its
// address and its network-mode line processor), and, once its USB
// connection is gone, have its presence watched. The registry implements
// this; none of the calls reports a result, and a call for a recorder
// already registered changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/device_state.h"

namespace qvservice::readers {

class LineDeviceRegistry {
public:
    virtual ~LineDeviceRegistry() = default;
    // TForm1::StartSniffer
    virtual void StartSniffer() = 0;
    // TForm1::AddLineDevice
    virtual void AddLineDevice(const std::string& deviceId, std::array<std::uint8_t, 4> ipv4) = 0;
    // TForm1::WatchLineDevice
    virtual void WatchLineDevice(const std::string& deviceId, std::array<std::uint8_t, 4> ipv4) = 0;
};

// What a USB reader does when its recorder answers in mode 2: the network
// capture is started and the recorder registered, once per address
// (`registered` keeps the address handed over last); a build without a
// registry logs it at every such answer.
inline void RegisterNetworkSide(LineDeviceRegistry* registry, const std::string& deviceId,
                                const std::array<std::uint8_t, 4>& ipv4,
                                std::optional<std::array<std::uint8_t, 4>>& registered,
                                const std::function<void(const std::string&)>& log) {
    if (!registry) {
        log("Устройство работает через Ethernet (" + qv::Ipv4Text(ipv4) +
            "), но сетевой захват в этой сборке не подключён");
        return;
    }
    if (registered == ipv4) return;
    registry->StartSniffer();
    registry->AddLineDevice(deviceId, ipv4);
    registered = ipv4;
}

}  // namespace qvservice::readers
