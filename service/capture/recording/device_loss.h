// What a USB reader does when its recorder is lost, and the small per-reader
// duties that go with it:
//  - CloseAllRecordings: presence '-' in the reader's DeviceSlotRecord, then
//    the final write and hand-over of the reader's OWN recordings (those of
//    its RecordingSink). Files of other writers with the same DeviceId (a
//    network-mode processor, a newer reader) are never touched.
//  - RecoverLostDevice (a read failed with an I/O error): log, close the
//    device, close-out, wait 5 s, then either restart the USB port (the
//    device is still listed) or log "Устройство отключено". The port is
//    restarted only when no newer reader runs for the DeviceId and no restart
//    of that DeviceId happened within the last minute, so readers cannot
//    restart a port in a loop.
//  - WriteHeartbeat: "mon" + DeviceId (one byte 0x01) in the DataFolder, at
//    most once per 2000 ms for all readers of one kind together.
//
// Limits: all sleeps go through the Clock given, so tests run them at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/device_id.h"
#include "common/device_slot_file.h"
#include "platform/clock/clock.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/recording/recording_sink.h"

namespace qvservice::recording {

// What the recovery asks of the service (the scan's device list, the other
// readers, the USB port switch).
class DeviceHost {
public:
    virtual ~DeviceHost() = default;
    // The DeviceId is in CurrentDevices (read under mutexupdev, waited for at
    // most 5000 ms; without it the list is read under the service's own guard).
    virtual bool IsAttached(std::string_view deviceId) = 0;
    // A reader for this DeviceId started after the one of `generation` still runs.
    virtual bool NewerReaderRuns(std::string_view deviceId, std::uint64_t generation) = 0;
    // True at most once a minute per DeviceId: permission to restart its port.
    virtual bool TakeRestartTicket(std::string_view deviceId) = 0;
    // TForm1::SetUsbPortState: 0 disables, 1 enables.
    virtual void SetUsbPortState(std::string_view instanceId, int state) = 0;
};

struct LossContext {
    std::string deviceId;
    qv::DeviceKind kind = qv::DeviceKind::ZS;
    std::filesystem::path dataFolder;
    std::optional<std::uint32_t> slot;  // the reader's record; none: no presence mark
    std::uint64_t generation = 0;       // the reader's, from ReaderContext
    DeviceHost* host = nullptr;
    qv::platform::Clock* clock = nullptr;  // null: the real clock
    int logAttempts = 1;
};

inline constexpr std::int64_t kLossSettleMs = 5000;     // before the device list is consulted
inline constexpr std::int64_t kPortOffMs = 3000;        // between disable and enable
inline constexpr std::int64_t kRestartSpacingMs = 60000;  // at most one restart per device

// Presence '-' at the reader's record: up to 20 opens 10 ms apart.
qv::Status MarkAbsent(const std::filesystem::path& dataFolder, qv::DeviceKind kind, std::uint32_t slot);

// Close-out of a lost device: presence (when the slot is known), then
// sink.FinishAll().
void CloseAllRecordings(const LossContext& context, RecordingSink& sink);

// Steps after a read failed with an I/O error (the reader's own steps before,
// such as the ZS line-signal flag, are the reader's): the ServiceLog line
// "Ошибка передачи данных.", close the device ("Ошибка дескриптора" when that
// fails), the close-out, 5 s, then the port restart when allowed (`mayRestartPort`
// false for readers whose recovery has no restart) or "Устройство отключено".
// The reader thread ends after this returns.
void RecoverLostDevice(const LossContext& context, qv::platform::ftdi::FtdiDevice& device, RecordingSink& sink,
                       bool mayRestartPort = true);

// The shared last-heartbeat tick of one reader kind.
class HeartbeatClock {
public:
    std::atomic<std::uint32_t> lastTick{0};
};
// The process's heartbeat clock for `kind`.
HeartbeatClock& HeartbeatClockFor(qv::DeviceKind kind);

inline constexpr std::uint32_t kHeartbeatIntervalMs = 2000;

// Rewrites DataFolder/"mon"+DeviceId when more than 2000 ms (unsigned 32-bit
// ticks) passed since `shared.lastTick`; true when it was due.
bool WriteHeartbeat(const std::filesystem::path& dataFolder, std::string_view deviceId, HeartbeatClock& shared,
                    qv::platform::Clock& clock);

}  // namespace qvservice::recording
