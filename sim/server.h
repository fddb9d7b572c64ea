// The simulator's server: every scenario device is a UNIX stream socket named
// by its serial number in the bus folder. One thread paces all devices in
// real time (scenario seconds = elapsed seconds x speed), writes each
// device's stream to the host that opened it, logs what the host writes, and
// acts on unplug (socket removed, connection closed) and replug (socket back).
// A host that does not read fast enough loses bytes, as with a real chip;
// the loss is logged. Ends when every event has played, removing its sockets;
// with `repeat` every device begins the scenario again each time the last
// event of all devices is due (one round), and it ends only when stopped.
//
// With an Ethernet side (an adapter, a pcap file or both; see
// EthernetPort) the network recorders' frames go there each tick, and the
// adapter's frames are handed to every device with their time of arrival.
// A Z1W has no socket: it is on Ethernet only.
#pragma once

#include <atomic>
#include <filesystem>

#include "platform/result.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"

namespace qvsim {

struct ServerOptions {
    std::filesystem::path folder;
    double speed = 1.0;
    bool startOnOpen = false;  // the scenario clock starts once every device has been opened
    bool repeat = false;       // the scenarios play again from the start, for ever
    std::filesystem::path hostBytes;  // every byte the host writes, to any device, in order (empty: none)
    std::string netif;                // the Ethernet side's adapter (empty: none)
    std::filesystem::path pcapOut;    // the Ethernet side's frames also go to this pcap file (empty: none)
};

// Runs the scenario to its end; `stop` (set by a signal handler) ends it early.
// A repeated scenario must last (its last event after time 0).
qv::Status RunServer(const ServerOptions& options, const Scenario& scenario, SimLog& log,
                     const std::atomic<bool>& stop);

}  // namespace qvsim
