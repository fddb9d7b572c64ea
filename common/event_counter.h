// The cyclic counters in the names of the event files the programs exchange
// (0..99 for NumberEventFiles, IpCallDataFiles and DChannelFiles, 0..89 for
// CallInfoFiles). One counter object is shared by every writer of one kind in
// a process; Next() takes a value and advances in one atomic step, so two
// writers never get the same value at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace qv {

// True when `text` is a counter as names carry it: decimal digits without
// leading zeros ("0" itself allowed), below `modulo`.
bool IsEventCounterText(std::string_view text, std::uint32_t modulo);

class CyclicCounter {
public:
    // Values run first, first + 1, ..., modulo - 1, 0, 1, ... (modulo >= 1,
    // 0 <= first < modulo).
    explicit CyclicCounter(std::uint32_t modulo, std::uint32_t first = 0);

    std::uint32_t Next();

private:
    std::uint32_t modulo_;
    std::uint32_t first_;
    std::atomic<std::uint64_t> taken_{0};
};

}  // namespace qv
