// The receive ring between a device's pump thread and its reader: a bounded
// byte ring with the driver's read semantics (wait until N bytes, the
// time-out, or the device is gone). A full ring drops the newest bytes and
// counts them; the count is handed to the next read.
//
// A read times out only once the pump has looked at the device after the
// time-out ran out (it pushed bytes, or found none: NoteQuiet): a pump that
// did not run meanwhile (the process stopped or starved of CPU for a few
// seconds) has not seen what the device sent, and those bytes are waiting
// in the device or the socket. The read waits on for the pump then, at
// most kStarvedReadLimitMs beyond its time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/ftdi/ftdi.h"
#include "platform/mutex/ranked_mutex.h"

namespace qv::platform::ftdi {

inline constexpr std::uint32_t kStarvedReadLimitMs = 30000;

class RxRing {
public:
    explicit RxRing(std::size_t capacity);

    // Producer side (the pump thread).
    void Push(std::span<const std::uint8_t> bytes);
    void MarkGone();
    // The pump looked at the device and it had nothing to give.
    void NoteQuiet();

    // Consumer side. timeoutMs 0 waits without limit.
    ReadResult Read(std::span<std::uint8_t> out, std::uint32_t timeoutMs);
    void Clear();
    std::size_t Available() const;
    bool Gone() const;

private:
    void CopyOut(std::span<std::uint8_t> out);

    mutable RankedMutex mutex_{"FtdiReceiveRing", kPlatformLeafRank};
    std::condition_variable_any readable_;
    std::vector<std::uint8_t> buffer_;
    std::size_t head_ = 0;  // index of the oldest byte
    std::size_t size_ = 0;
    std::size_t wanted_ = 0;  // bytes the waiting reader needs; 0: nobody waits
    std::uint64_t lost_ = 0;
    bool gone_ = false;
    std::chrono::steady_clock::time_point lookedAt_{};  // the pump's latest look at the device
    bool overdue_ = false;  // the waiting reader's time-out has run out: any look of the pump wakes it
};

}  // namespace qv::platform::ftdi
