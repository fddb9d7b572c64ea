// Membership in a number list as the settings write it (the exclusion and
// inclusion lists); the list syntax is qv::NumberListItems' (common/number_list.h),
// the one parser every program uses.
//
// How: NumberList keeps the plain texts and the ranges as intervals, so a
// membership test never expands a range (a list such as "1-99999999" costs a
// few bytes). Callers that want the texts use qv::ParseNumberList. Pure; no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvmanager {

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

}  // namespace qvmanager
