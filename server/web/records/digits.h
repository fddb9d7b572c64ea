// Digit checks at fixed positions, for the dates, times and names that the
// web records code reads by position. Pure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace qvhttp {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `text` has a decimal digit at each of `positions` (from 0).
inline bool DigitsAt(std::string_view text, std::initializer_list<std::size_t> positions) {
    return std::all_of(positions.begin(), positions.end(),
                       [&](std::size_t i) { return i < text.size() && IsDigit(text[i]); });
}

// The number the `count` digits at `from` spell; the caller has checked them.
inline int DigitsValue(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace qvhttp
