#include "manager/number_list.h"

#include <algorithm>
#include <charconv>

namespace qvmanager {

namespace {

bool IsSeparator(char c) { return c == ';' || c == ',' || c == ' '; }

// The tokens of a list text; consecutive separators give no empty tokens.
std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || IsSeparator(text[i])) {
            if (i > start) tokens.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return tokens;
}

// A whole-text 32-bit integer with an optional sign, as the settings' writer
// accepts it.
bool ParseInt(std::string_view text, std::int64_t& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = v;
    return true;
}

std::string Padded(std::int64_t n, std::size_t width) {
    std::string digits = std::to_string(n);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

struct Token {
    bool range = false;
    bool valid = true;
    std::int64_t lo = 0, hi = 0;
    std::size_t width = 0;
};

Token Classify(std::string_view token) {
    Token t;
    const std::size_t dash = token.find('-');
    if (dash == std::string_view::npos || dash == 0) return t;  // plain text
    t.range = true;
    t.width = dash;
    t.valid = ParseInt(token.substr(0, dash), t.lo) && ParseInt(token.substr(dash + 1), t.hi) && t.lo <= t.hi;
    return t;
}

}  // namespace

NumberList NumberList::Parse(std::string_view text) {
    NumberList list;
    for (std::string_view token : Tokens(text)) {
        Token t = Classify(token);
        if (!t.range)
            list.plain_.emplace_back(token);
        else if (t.valid)
            list.ranges_.push_back({t.lo, t.hi, t.width});
    }
    return list;
}

bool NumberList::Contains(std::string_view number) const {
    if (std::find(plain_.begin(), plain_.end(), number) != plain_.end()) return true;
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::int64_t n = 0;
    if (!ParseInt(number, n)) return false;
    for (const Range& r : ranges_)
        if (n >= r.lo && n <= r.hi && Padded(n, r.width) == number) return true;
    return false;
}

void ParseNumberList(std::string_view text, std::vector<std::string>& list) {
    auto holds = [&list](std::string_view s) { return std::find(list.begin(), list.end(), s) != list.end(); };
    for (std::string_view token : Tokens(text)) {
        Token t = Classify(token);
        if (!t.range) {
            if (!holds(token)) list.emplace_back(token);
            continue;
        }
        if (!t.valid || t.hi - t.lo >= kMaxRangeExpansion) continue;
        for (std::int64_t n = t.lo; n <= t.hi; ++n)
            if (!holds(std::to_string(n))) list.push_back(Padded(n, t.width));
    }
}

}  // namespace qvmanager
