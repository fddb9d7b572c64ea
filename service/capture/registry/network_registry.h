// NetworkRegistry: the network-mode device registry (AddressList,
// OnlineList, the network line processors, ZwnDevices, AnnounceSenders) that
// the readers, the device scan, the control files and the network capture
// share, and the once-only starts of the network threads. Its lists are
// under NetworkState's RegistryLock, its senders under AnnounceLock, each
// processor under its own feed lock (service_locks.h gives the order). A
// processor silent for 10 s after frames has its recordings finished by a
// once-a-second sweep. More in docs/capture-service.md.
//
// Limits: one registry per TForm1; entries and processors are never removed
// except OnlineList entries (UnwatchDevice). DeviceIds are compared exactly.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/result.h"
#include "service/capture/readers/common/line_device_registry.h"
#include "service/capture/readers/common/network_line_processor.h"
#include "service/capture/scan/device_scan.h"
#include "service/capture/service_locks.h"

namespace qvservice {
class TForm1;
}

namespace qvservice::registry {

using Ipv4 = std::array<std::uint8_t, 4>;
using HardwareAddress = std::array<std::uint8_t, 6>;

// A processor silent this long has its recordings finished.
inline constexpr std::int64_t kSilentProcessorMs = 10000;
inline constexpr std::int64_t kSweepIntervalMs = 1000;

// One network recorder.
struct ipen {
    std::string DeviceId;
    HardwareAddress hardware{};
    Ipv4 ipv4{};
    std::uint32_t lastSeen = 0;  // tick in ms of the last frame seen (set by the network capture)
    std::uint8_t online = 1;
    std::uint8_t refresh = 1;    // presence to be written at the next pass
};

// A ZWN or Z1W recorder's request state. The control-file handler sets the
// requests, the network capture takes them; both go through `guard` (a leaf
// lock), so the capture never waits for pjunh947237.
struct zwnlinfo {
    explicit zwnlinfo(std::string deviceId) : DeviceId(std::move(deviceId)) {}
    std::array<std::uint8_t, 52> settings{};
    std::uint8_t writeRequest = 0;
    std::uint8_t readRequest = 1;  // a new recorder is read first
    std::string DeviceId;
    RankedMutex guard{"ZwnRequest", ServiceLock::ZwnRequest};

    void RequestWrite(std::span<const std::uint8_t> block) {
        std::lock_guard lock(guard);
        std::copy_n(block.begin(), std::min(block.size(), settings.size()), settings.begin());
        writeRequest = 1;
    }
    void RequestRead() {
        std::lock_guard lock(guard);
        readRequest = 1;
    }
    // The one request a discovery frame carries out: a pending read first,
    // else a pending write (with its settings); cleared as it is taken.
    enum class Pending { None, Read, Write };
    Pending TakeRequest(std::array<std::uint8_t, 52>& settingsOut) {
        std::lock_guard lock(guard);
        if (readRequest) { readRequest = 0; return Pending::Read; }
        if (writeRequest) { writeRequest = 0; settingsOut = settings; return Pending::Write; }
        return Pending::None;
    }
    // A read that could not be carried out stays pending.
    void KeepRead() { RequestRead(); }
};

// The four IPv4 bytes as dotted decimal text, e.g. "192.168.0.20".
std::string AddressText(const Ipv4& ipv4);

// The hardware address of a ZWN or Z1W recorder: the prefix, then the device
// number / 256 and % 256. The number is DeviceId characters 11..15 for a ZWN
// (position 9 'W'), 12..15 otherwise; not all digits: an error.
qv::Result<HardwareAddress> ZwnHardwareAddress(std::string_view deviceId, const std::array<std::uint8_t, 4>& prefix);

// Folders the network capture is given.
struct NetworkFolders {
    std::string DataFolder, HttpFolder, ServiceFolder;
};

class NetworkRegistry;

// The starters of the network threads; the network capture fills them. Each
// is called at most once per service run.
struct NetworkThreads {
    std::function<void(const NetworkFolders&)> StartSniffer;     // Sniffer
    std::function<void()> StartStopZWNThread;                     // StopZWNThread
    std::function<void(NetworkRegistry&, const std::string& dataFolder)> StartPresenceSupervisor;  // EnabledZWN
};

class NetworkRegistry final : public readers::LineDeviceRegistry {
public:
    // Uses the form's network locks and started flags (TForm1::Network),
    // its folders and its hand-over.
    explicit NetworkRegistry(TForm1& form);
    ~NetworkRegistry() override;  // stops the sweep; the processors finish their recordings
    NetworkRegistry(const NetworkRegistry&) = delete;
    NetworkRegistry& operator=(const NetworkRegistry&) = delete;

    // Wiring, before the start-up.
    void SetNetworkThreads(NetworkThreads threads);
    readers::NetworkProcessorFactory& ProcessorKinds() { return kinds_; }
    void SetClock(qv::platform::Clock* clock);  // null: the real clock

    // The device scan's entry points (start-up restore, UnwatchDevice).
    NetworkRestoreHooks RestoreHooks();

    // LineDeviceRegistry
    void StartSniffer() override;
    void AddLineDevice(const std::string& deviceId, Ipv4 ipv4) override;
    void WatchLineDevice(const std::string& deviceId, Ipv4 ipv4) override;

    // ZWN and Z1W recorders; a DeviceId without a device number fails before
    // anything is locked or changed.
    qv::Status AddZWNDevice(const std::string& deviceId, const std::array<std::uint8_t, 4>& prefix);
    qv::Status WatchZWNDevice(const std::string& deviceId, const std::array<std::uint8_t, 4>& prefix);
    void UnwatchDevice(const std::string& deviceId);
    void StartStopZWNThread();

    // A zwnlinfo entry (once per DeviceId); the entry found stays valid for
    // the life of the registry.
    void AppendZwnDevice(const std::string& deviceId);
    zwnlinfo* FindZwnDevice(std::string_view deviceId);

    // The network capture's side.
    // The DeviceId of the recorder with this source address, if any.
    std::optional<std::string> FindByAddress(const Ipv4& source);
    // A frame from `source` seen at `tickMs`, under one lock: the first
    // OnlineList entry with this address gets the last-seen time
    // (UpdateLastSeenByAddress); returns FindByAddress(source).
    std::optional<std::string> FrameFrom(const Ipv4& source, std::uint32_t tickMs);
    // One captured frame of `deviceId`; false when it has no processor or
    // the frame is too short for its kind.
    bool FeedFrame(const std::string& deviceId, std::span<const std::uint8_t> frame);
    // Acknowledges every announcement sender of the frame's destination.
    void Acknowledge(const Ipv4& destination);
    void AddAnnounceSender(readers::AnnouncementSender* sender);
    // A frame of `deviceId` was seen at `tickMs`: its entries' last-seen time.
    void UpdateLastSeen(std::string_view deviceId, std::uint32_t tickMs);
    // A discovery frame of a ZWN or Z1W recorder (hardware bytes 4 and 5):
    // its entries get the address and the last-seen time. False when none matches.
    bool LearnZwnAddress(std::uint8_t hardware4, std::uint8_t hardware5, const Ipv4& ipv4, std::uint32_t tickMs);
    // A frame from `ipv4` was seen at `tickMs`: the first OnlineList entry
    // with this address gets the last-seen time.
    void UpdateLastSeenByAddress(const Ipv4& ipv4, std::uint32_t tickMs);
    // A frame from `ipv4` carried a recorder's whole hardware address: the
    // first AddressList entry with it takes the address, the first
    // OnlineList entry with it the address and the last-seen time. Line
    // recorders (which have their address) are left alone. False when none matches.
    bool LearnHardwareAddress(const HardwareAddress& hardware, const Ipv4& ipv4, std::uint32_t tickMs);
    // EnabledZWN's pass: `visit` sees every OnlineList entry under RegistryLock.
    void WalkOnlineList(const std::function<void(ipen&)>& visit);

    // Finishes the recordings of every processor fed frames and then none
    // for kSilentProcessorMs (the once-a-second sweep; public for tests).
    void SweepSilentProcessors();
    // Shutdown: every processor's recordings finished; later frames ignored.
    void FinishRecordings();

    // Copies, for tests and diagnostics.
    std::vector<ipen> AddressListCopy();
    std::vector<ipen> OnlineListCopy();
    std::size_t ProcessorCount(qv::DeviceKind kind);

private:
    struct ProcessorEntry {
        std::string deviceId;
        std::size_t minFrameBytes = 0;
        std::unique_ptr<readers::NetworkLineProcessor> processor;
        RankedMutex feed{"ProcessorFeed", ServiceLock::ProcessorFeed};  // one feeder or the sweep at a time
        std::int64_t lastFrameMs = 0;
        bool holdsFrames = false;  // fed since its recordings were last finished
        bool shortReported = false;
    };

    ProcessorEntry* FindProcessor(qv::DeviceKind kind, std::string_view deviceId);  // under RegistryLock
    ipen* Find(std::vector<std::unique_ptr<ipen>>& list, std::string_view deviceId);  // under RegistryLock
    void WatchEntry(ipen entry);
    void StartPresenceSupervisorOnce();
    void StartSweep();
    void StopSweep();
    void RunSweep(std::stop_token stop);
    NetworkFolders Folders() const;
    void Log(std::string_view deviceId, const std::string& message);

    TForm1& form_;
    NetworkThreads threads_;
    readers::NetworkProcessorFactory kinds_;
    std::atomic<qv::platform::Clock*> clock_;
    std::vector<std::unique_ptr<ipen>> AddressList;
    std::vector<std::unique_ptr<ipen>> OnlineList;
    // Zm4Processors, ZsxProcessors, ZkxProcessors (and any other kind registered).
    std::map<qv::DeviceKind, std::vector<std::unique_ptr<ProcessorEntry>>> processors_;
    std::vector<std::unique_ptr<zwnlinfo>> ZwnDevices;
    std::vector<readers::AnnouncementSender*> AnnounceSenders;  // under AnnounceLock
    std::atomic<bool> hasAnnounceSenders_{false};              // set once the first is listed
    std::set<std::string> noProcessorReported_;  // under RegistryLock
    std::atomic<bool> closed_{false};
    RankedMutex sweepControl_{"SweepControl", ServiceLock::SweepControl};  // starting and stopping the sweep
    RankedMutex sweepMutex_{"SweepWait", ServiceLock::SweepWait};
    std::condition_variable_any sweepWake_;
    std::jthread sweep_;
};

}  // namespace qvservice::registry
