// Number lists as the settings write them (the exclusion and inclusion lists,
// a user's line and extension lists): items separated by ';', ',' or blanks;
// "lo-hi" with the '-' at position 2 or later stands for every number from lo
// to hi, each written with at least as many digits as the text before the '-'
// ("0100-0103" is 0100, 0101, 0102, 0103); any other item is a plain text.
// The ends of a range are whole 32-bit integers with an optional sign, as the
// settings' writer accepts them; a range whose ends are not, or with lo > hi,
// stands for nothing.
//
// NumberListItems classifies the items in one pass; ParseNumberList expands
// them in time and memory linear in what it appends, and stops at the item
// that would take the list past kMaxNumberListValues (the earlier items keep
// their values), so a short text can never grow into millions of entries.
// Pure; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qv {

// Most values one range item may produce; a larger range adds nothing.
inline constexpr std::int64_t kMaxNumberRangeValues = 100000;
// Most values a whole list may expand to; the item that would pass it and
// the items after it add nothing.
inline constexpr std::int64_t kMaxNumberListValues = 100000;

struct NumberListItem {
    enum class Kind { Plain, Range, BadRange };
    Kind kind = Kind::Plain;
    std::string_view text;  // the item as written
    std::int64_t lo = 0, hi = 0;
    std::size_t width = 0;  // characters before the '-'

    std::int64_t Count() const { return kind == Kind::Range ? hi - lo + 1 : kind == Kind::Plain ? 1 : 0; }
};

// The items of `listText` in text order; empty items are skipped.
std::vector<NumberListItem> NumberListItems(std::string_view listText);

// A whole-text 32-bit integer with an optional sign (a range end).
bool ParseNumberListInteger(std::string_view text, std::int64_t& value);

// `n` in decimal, left-padded with '0' to `width` characters.
std::string PaddedNumber(std::int64_t n, std::size_t width);

// Appends the items of `listText` (the value of the setting named `setting`)
// to `list`, which is not cleared first. A plain item is appended unless the
// list holds exactly that text; a range number is appended, padded, unless the
// list holds its unpadded decimal text. A range of more than
// kMaxNumberRangeValues values adds nothing, the rest is still appended; the
// item that would take the list past kMaxNumberListValues values, and every
// item after it, add nothing, the earlier ones keep what they appended.
// Either case returns an error naming the setting (for the caller's one log
// line).
Status ParseNumberList(std::string_view listText, std::vector<std::string>& list, std::string_view setting);

}  // namespace qv
