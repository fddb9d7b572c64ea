// TempDataLosses: what the recorders say when TempData does not take their
// audio (a full disk, a quota): one ServiceLog line a minute for the whole
// service, not one per line and second. The first loss is logged at once;
// losses within the minute after a line are counted and go into the next
// line, which a later loss or a write that succeeds again writes once the
// minute has passed. Each line gives the bytes of audio lost since the
// previous one, the recordings they belong to and the free space left.
//
// How: a mutex around the counts, shared by the reader threads; the caller
// passes its clock's time and writes the line returned (no I/O here).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "service/capture/service_locks.h"

namespace qvservice::recording {

inline constexpr std::int64_t kTempDataLossLogIntervalMs = 60000;

class TempDataLosses {
public:
    // `bytes` of `file`'s audio were not written at `nowMs`; `freeBytes` is
    // what the file system has left (unknown: nullopt). The line to log now, if any.
    std::optional<std::string> Lost(std::uint64_t bytes, const std::string& file, std::int64_t nowMs,
                                    std::optional<std::uint64_t> freeBytes);
    // A write went through at `nowMs`: the line for the losses not logged yet, once their minute is over.
    std::optional<std::string> Written(std::int64_t nowMs);
    // Losses are counted that no line has told yet (a cheap look, no lock).
    bool Pending() const;

private:
    std::optional<std::string> LineIfDue(std::int64_t nowMs, std::optional<std::uint64_t> freeBytes, bool recovered);

    RankedMutex mutex_{"TempDataLosses", ServiceLock::TempDataLosses};
    std::atomic<bool> pending_{false};
    std::optional<std::int64_t> lastLineMs_;
    std::uint64_t bytes_ = 0;
    std::set<std::string> files_;
};

// The one instance of the service.
TempDataLosses& SharedTempDataLosses();

}  // namespace qvservice::recording
