#include "common/number_list.h"

#include <charconv>
#include <string>
#include <unordered_set>

namespace qv {

namespace {

bool IsSeparator(char c) { return c == ';' || c == ',' || c == ' '; }

NumberListItem Classify(std::string_view text) {
    NumberListItem item;
    item.text = text;
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || dash == 0) return item;
    item.width = dash;
    const bool ends = ParseNumberListInteger(text.substr(0, dash), item.lo) &&
                      ParseNumberListInteger(text.substr(dash + 1), item.hi);
    item.kind = ends && item.lo <= item.hi ? NumberListItem::Kind::Range : NumberListItem::Kind::BadRange;
    return item;
}

}  // namespace

bool ParseNumberListInteger(std::string_view text, std::int64_t& value) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && (text.front() == '+' || text.front() == '-'))) return false;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = v;
    return true;
}

std::string PaddedNumber(std::int64_t n, std::size_t width) {
    std::string digits = std::to_string(n);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::vector<NumberListItem> NumberListItems(std::string_view listText) {
    std::vector<NumberListItem> items;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= listText.size(); ++i) {
        if (i == listText.size() || IsSeparator(listText[i])) {
            if (i > start) items.push_back(Classify(listText.substr(start, i - start)));
            start = i + 1;
        }
    }
    return items;
}

Status ParseNumberList(std::string_view listText, std::vector<std::string>& list, std::string_view setting) {
    const std::vector<NumberListItem> items = NumberListItems(listText);

    // Count first: the items are kept up to the one that would take the list
    // past the cap, and that one and every later item add nothing, so a
    // short text can never grow into millions of entries. Each item adds at
    // most kMaxNumberRangeValues, so the sum cannot overflow before it passes
    // the cap.
    std::string tooLarge;
    std::int64_t total = 0;
    std::size_t kept = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const NumberListItem& item = items[i];
        if (item.Count() > kMaxNumberRangeValues) {
            if (!tooLarge.empty()) tooLarge += ", ";
            tooLarge += item.text;
            continue;
        }
        if (total + item.Count() > kMaxNumberListValues) {
            kept = i;
            break;
        }
        total += item.Count();
    }

    std::unordered_set<std::string> held(list.begin(), list.end());
    held.reserve(list.size() + static_cast<std::size_t>(total));
    list.reserve(list.size() + static_cast<std::size_t>(total));
    auto append = [&](std::string text) {
        held.insert(text);
        list.push_back(std::move(text));
    };
    for (std::size_t i = 0; i < kept; ++i) {
        const NumberListItem& item = items[i];
        if (item.kind == NumberListItem::Kind::Plain) {
            if (!held.contains(std::string(item.text))) append(std::string(item.text));
            continue;
        }
        if (item.kind != NumberListItem::Kind::Range || item.Count() > kMaxNumberRangeValues) continue;
        for (std::int64_t n = item.lo; n <= item.hi; ++n) {
            // The list is searched for the unpadded text but holds the padded one.
            if (held.contains(std::to_string(n))) continue;
            append(PaddedNumber(n, item.width));
        }
    }
    if (kept < items.size()) {
        return Fail(std::string(setting) + ": the number list expands to more than " +
                    std::to_string(kMaxNumberListValues) + " numbers; kept the items before \"" +
                    std::string(items[kept].text) + "\", ignored it and the rest");
    }
    if (!tooLarge.empty()) {
        return Fail(std::string(setting) + ": number range too large (more than " +
                    std::to_string(kMaxNumberRangeValues) + " values), ignored: " + tooLarge);
    }
    return {};
}

}  // namespace qv
