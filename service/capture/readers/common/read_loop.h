// ReadLoop: the read loop every USB reader runs. It reads the device until
// `stop` is requested or the device is lost, sorts each read's outcome and
// hands it to the reader's ReadPolicy:
//  - full (the whole buffer) -> Data;
//  - short (1 byte to one less than the buffer) -> Data when the kind reads
//    a byte stream, otherwise dropped whole;
//  - none (0 bytes) -> NoData, then (when ResetsOnNoData) the kind's log
//    line and a device reset, then the kind's pause;
//  - lost (a failed read; for a kind that loses the device only on an I/O
//    error, other failures are logged once per run and retried after
//    100 ms) -> Lost with the bytes the failing read still brought; the loop
//    ends.
// A read that dropped stream bytes in the receive ring is logged once per
// run (StreamOverrun). On stop: Stopped, then the device is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

#include "platform/clock/clock.h"
#include "platform/ftdi/ftdi.h"

namespace qvservice::readers {

inline constexpr const char* kNoDataRestartText = "Ошибка.0 байт получено.Перезапуск usb...";
inline constexpr std::int64_t kFailedReadPauseMs = 100;

// Sleeps `ms` on `clock` in slices, returning early when `stop` is requested.
void SleepUnlessStopped(qv::platform::Clock& clock, std::int64_t ms, std::stop_token stop);

struct ReadLoopSettings {
    std::size_t readBytes = 0;         // one read's buffer
    bool shortReadsAreData = false;    // a byte stream: short reads are processed too
    bool onlyIoErrorLoses = false;     // other failed reads are retried
    bool noteOverruns = true;          // log the ring's dropped bytes
    const char* noDataText = kNoDataRestartText;
    std::int64_t noDataPauseMs = 0;
};

// What one kind of reader does with each outcome.
class ReadPolicy {
public:
    // Before each read (a pending parameter exchange).
    virtual void BeforeRead() {}
    virtual void Data(std::span<const std::uint8_t> bytes) = 0;
    // An empty read, before the reset and the pause.
    virtual void NoData() {}
    virtual bool ResetsOnNoData() const { return true; }
    // The device is gone; `bytes` is what the failing read brought, and
    // `emptySinceData` tells whether an empty read came since the last data.
    virtual void Lost(std::span<const std::uint8_t> bytes, bool emptySinceData) = 0;
    // After every read that did not lose the device.
    virtual void AfterRead() {}
    // Stop was requested; the device is closed after this.
    virtual void Stopped() {}
    virtual void Log(const std::string& line) const = 0;

protected:
    ~ReadPolicy() = default;
};

enum class ReadOutcome { Full, Short, None, Failed, Lost };

// The outcome of a read of `readBytes` (a pure sort; `bytes` is clamped).
ReadOutcome SortRead(const qv::platform::ftdi::ReadResult& r, std::size_t readBytes, bool onlyIoErrorLoses);

void ReadLoop(const ReadLoopSettings& settings, ReadPolicy& policy, qv::platform::ftdi::FtdiDevice& device,
              qv::platform::Clock& clock, std::stop_token stop);

}  // namespace qvservice::readers
