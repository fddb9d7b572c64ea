// What the network-mode device registry needs of a recorder kind's line
// processor: a NetworkLineProcessor takes the payload of each captured frame
// of its recorder and can finish its recordings; a NetworkProcessorFactory
// says, per recorder kind, how to make one and how short a frame may be
// before it carries no audio worth processing. The reader units register
// their kinds (a RegisterXxxNetworkProcessors(NetworkProcessorFactory&)
// function each, called where the service is wired, service/main.cpp), as
// they register their USB readers with the ReaderFactory.
//
// A ZM4 processor also has an announcement sender, which the network capture
// acknowledges by address; its factory hands the sender to the registry
// through NetworkProcessorSettings::addAnnounceSender.
//
// Limits: one thread at a time feeds or finishes a processor (the registry
// serialises them). Processors live as long as the registry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "common/device_id.h"
#include "platform/clock/clock.h"
#include "service/capture/recording/hand_over.h"

namespace qvservice::readers {

// Bytes of a captured frame before the recorder's payload (link, IPv4 and
// UDP headers as the recorders send them).
inline constexpr std::size_t kNetworkPayloadOffset = 44;

// The UDP announcement sender of a network-mode ZM4 (SendWavToZM4).
class AnnouncementSender {
public:
    virtual ~AnnouncementSender() = default;
    // The recorder's IPv4 address as dotted decimal text.
    virtual const std::string& address() const = 0;
    // The recorder acknowledged the last announcement block.
    virtual void Acknowledge() = 0;
};

struct NetworkProcessorSettings {
    std::string deviceId;
    std::array<std::uint8_t, 4> ipv4{};
    std::string addressText;  // ipv4 as dotted decimal text
    std::filesystem::path dataFolder;
    std::filesystem::path httpFolder;
    std::filesystem::path serviceFolder;
    recording::RenFileThread* handOver = nullptr;  // never null
    qv::platform::Clock* clock = nullptr;          // never null
    // Lists a sender for acknowledgements; it must live as long as its processor.
    std::function<void(AnnouncementSender*)> addAnnounceSender;
};

class NetworkLineProcessor {
public:
    virtual ~NetworkLineProcessor() = default;  // finishes the recordings in progress
    // The frame from byte kNetworkPayloadOffset on; never shorter than the
    // kind's minimum less the offset.
    virtual void FeedFrame(std::span<const std::uint8_t> payload) = 0;
    // Every recording in progress finished and handed over.
    virtual void FinishAll() = 0;
};

class NetworkProcessorFactory {
public:
    struct Entry {
        // Frames shorter than this (whole frame, headers included) are ignored.
        std::size_t minFrameBytes = kNetworkPayloadOffset + 1;
        std::function<std::unique_ptr<NetworkLineProcessor>(const NetworkProcessorSettings&)> make;
    };

    // Registers (or replaces) the processor of `kind`.
    void Register(qv::DeviceKind kind, Entry entry) { entries_[kind] = std::move(entry); }
    // The processor of `kind`, or null when none is registered.
    const Entry* Find(qv::DeviceKind kind) const {
        auto it = entries_.find(kind);
        return it == entries_.end() ? nullptr : &it->second;
    }

private:
    std::map<qv::DeviceKind, Entry> entries_;
};

}  // namespace qvservice::readers
