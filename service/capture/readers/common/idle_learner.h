// Idle-pattern learning of the E1 recorders: every (channel 1, channel 2)
// byte pair seen on the enabled lines during a learning pass is counted; the
// winner is the pair with the greatest count, and of equal counts the pair
// seen first.
//
// How: a direct table of 65536 counters indexed by the pair, plus the pairs
// in the order they were first seen (so the winner and the clearing only
// visit pairs that occurred). Both are allocated once; Add never allocates.
// Counters are 64-bit, so passes that are switched off early and resumed
// never overflow them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qvservice::readers {

struct IdlePair {
    std::uint8_t byte1 = 0;
    std::uint8_t byte2 = 0;
    friend bool operator==(const IdlePair&, const IdlePair&) = default;
};

class IdlePatternLearner {
public:
    IdlePatternLearner();

    void Add(std::uint8_t byte1, std::uint8_t byte2) {
        const std::uint16_t index = static_cast<std::uint16_t>(byte1 << 8 | byte2);
        if (counts_[index]++ == 0) order_.push_back(index);  // capacity reserved for every pair
    }
    // The first pair with the greatest count; none when nothing was added.
    std::optional<IdlePair> Winner() const;
    std::uint64_t Count(std::uint8_t byte1, std::uint8_t byte2) const { return counts_[byte1 << 8 | byte2]; }
    bool Empty() const { return order_.empty(); }
    void Clear();

private:
    std::vector<std::uint64_t> counts_;
    std::vector<std::uint16_t> order_;
};

}  // namespace qvservice::readers
