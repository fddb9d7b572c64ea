// NetworkState: what the service's network side shares, part of TForm1: the
// four network locks and what each guards, the started flags of the network
// threads, and the network-mode device registry.
//   PacketLock    one captured frame or ZWN packet at a time: CallList,
//                 StreamFill and the packet steps' own state
//   StreamLock    the network voice streams (a capture's StreamList)
//   RegistryLock  Registry's lists
//   AnnounceLock  Registry's announcement senders
// The order they are taken in is the service's one order (service_locks.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "service/capture/registry/network_registry.h"
#include "service/network/numbers/signalling_calls.h"
#include "service/capture/service_locks.h"

namespace qvservice {

class TForm1;

struct NetworkState {
    explicit NetworkState(TForm1& form) : Registry(form) {}
    NetworkState(const NetworkState&) = delete;
    NetworkState& operator=(const NetworkState&) = delete;

    RankedMutex PacketLock{"PacketLock", ServiceLock::Packet};
    RankedMutex StreamLock{"StreamLock", ServiceLock::Stream};
    RankedMutex RegistryLock{"RegistryLock", ServiceLock::Registry};
    RankedMutex AnnounceLock{"AnnounceLock", ServiceLock::Announce};
    std::atomic<bool> StopThreadStarted{false};  // StopZWNThread started
    std::atomic<bool> SnifferStarted{false};     // Sniffer started
    std::atomic<bool> WatchStarted{false};       // EnabledZWN started
    std::atomic<bool> SearchActive{false};       // a 15-second Z1W search runs
    // Per network line (0..39) and direction, bytes gathered for the current
    // second; under PacketLock.
    std::array<std::array<std::uint32_t, 2>, 40> StreamFill{};
    // The signalling calls, their per-second report and its two file
    // counters (SignallingCallList); under PacketLock. Held here rather than
    // by a capture, so a ZWN read over USB reports with no capture running.
    network::SignallingCalls CallList;
    // AddressList, OnlineList, the network processors, ZwnDevices,
    // AnnounceSenders and the starts of the network threads. Declared last:
    // its processors finish (and its sweep stops) while the locks and the
    // call list still exist.
    registry::NetworkRegistry Registry;
};

}  // namespace qvservice
