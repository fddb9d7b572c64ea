// StreamOverrun: what a USB reader says when its receive ring dropped stream
// bytes (the device sent faster than the reader took them). One log line at
// the start of each run of reads that lost bytes, not one per read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvservice::readers {

class StreamOverrun {
public:
    // The log line for the latest read's `lostBytes`, when it begins a run
    // of losses; nothing otherwise.
    std::optional<std::string> Note(std::uint64_t lostBytes) {
        const bool first = lostBytes > 0 && !losing_;
        losing_ = lostBytes > 0;
        if (!first) return std::nullopt;
        return "Потеряно " + std::to_string(lostBytes) + " байт потока: приём не успевал за устройством";
    }

private:
    bool losing_ = false;  // the last read reported stream bytes lost
};

}  // namespace qvservice::readers
