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
#include <string>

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

}  // namespace qvservice::readers
