// The simulator's Ethernet side: where the frames of the simulated network
// recorders go and where the frames meant for them come from.
//  - `netif`: a live adapter (libpcap through platform/pcap): frames are
//    injected into it, and every frame it carries (its own included) is
//    handed to the devices, which pick out what is meant for them;
//  - `pcapOut`: frames are also (or only) written to a new pcap file,
//    stamped with the wall-clock moment of their scenario time (counted
//    from StartClock()).
// Frames shorter than 60 bytes are padded with zero bytes to 60, as an
// Ethernet interface pads them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/pcap/pcap.h"
#include "platform/result.h"

namespace qvsim {

class EthernetPort {
public:
    // Either may be empty, not both. `speed` turns capture times into
    // scenario times (scenario seconds per real second).
    static qv::Result<std::unique_ptr<EthernetPort>> Open(const std::string& netif,
                                                          const std::filesystem::path& pcapOut, double speed);

    // Scenario time 0 is now (the server's clock starts).
    void StartClock();

    // Sends one frame sent at `scenarioTime`; an error says why the adapter refused it.
    qv::Status Send(std::vector<std::uint8_t> frame, double scenarioTime);

    // Hands every frame the adapter has received since the last call to
    // `take`, with its scenario time of arrival (from the capture's own
    // timestamp); none without an adapter. An error ends the reading.
    using Take = std::function<void(std::span<const std::uint8_t> frame, double scenarioTime)>;
    qv::Status Receive(const Take& take);

private:
    EthernetPort() = default;
    double ScenarioTime(std::int64_t wallUs) const;

    std::unique_ptr<qv::platform::pcap::CaptureBackend> backend_;
    std::unique_ptr<qv::platform::pcap::CaptureSource> adapter_;
    std::optional<qv::platform::pcap::PcapWriter> writer_;
    std::int64_t startWallUs_ = 0;  // wall clock at scenario time 0
    double speed_ = 1.0;
};

}  // namespace qvsim
