#include "common/event_counter.h"

namespace qv {

bool IsEventCounterText(std::string_view text, std::uint32_t modulo) {
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return false;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value < modulo;
}

CyclicCounter::CyclicCounter(std::uint32_t modulo, std::uint32_t first)
    : modulo_(modulo == 0 ? 1 : modulo), first_(first % (modulo == 0 ? 1 : modulo)) {}

std::uint32_t CyclicCounter::Next() {
    // A 64-bit count of values taken never wraps in practice, so the value is
    // a plain remainder and needs no compare-and-swap loop.
    const std::uint64_t n = taken_.fetch_add(1, std::memory_order_relaxed);
    return static_cast<std::uint32_t>((first_ + n) % modulo_);
}

}  // namespace qv
