// Number lists as the settings write them: extensions separated by ';', ','
// or blanks, and ranges "lo-hi" that stand for every number from lo to hi,
// each written with at least as many digits as the text before the '-'
// ("0100-0103" is 0100, 0101, 0102, 0103; "7-9" is 7, 8, 9). A token that
// starts with '-' or holds none is a plain text; a range whose ends are not
// integers, or with lo > hi, stands for nothing.
//
// How: NumberList keeps the plain texts and the ranges as intervals, so a
// membership test never expands a range (a list such as "1-99999999" costs a
// few bytes). ParseNumberList is the expanding form for callers that want the
// texts; it refuses to expand a range of more than kMaxRangeExpansion numbers.
// Pure; no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvmanager {

inline constexpr std::int64_t kMaxRangeExpansion = 100000;

class NumberList {
public:
    static NumberList Parse(std::string_view text);

    // Exact text equality with a plain token or with one number of a range
    // as the range writes it.
    bool Contains(std::string_view number) const;
    bool empty() const { return plain_.empty() && ranges_.empty(); }

private:
    struct Range {
        std::int64_t lo, hi;
        std::size_t width;  // characters before the '-'
    };
    std::vector<std::string> plain_;
    std::vector<Range> ranges_;
};

// Appends the numbers of `text` to `list` in text order. A plain token is
// appended unless the list holds it; a range number is appended unless the
// list holds its plain decimal text. The list is not cleared first.
void ParseNumberList(std::string_view text, std::vector<std::string>& list);

}  // namespace qvmanager
