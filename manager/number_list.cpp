#include "manager/number_list.h"

#include <algorithm>

#include "common/number_list.h"

namespace qvmanager {

NumberList NumberList::Parse(std::string_view text) {
    NumberList list;
    for (const qv::NumberListItem& item : qv::NumberListItems(text)) {
        if (item.kind == qv::NumberListItem::Kind::Plain)
            list.plain_.emplace_back(item.text);
        else if (item.kind == qv::NumberListItem::Kind::Range)
            list.ranges_.push_back({item.lo, item.hi, item.width});
    }
    return list;
}

bool NumberList::Contains(std::string_view number) const {
    if (std::find(plain_.begin(), plain_.end(), number) != plain_.end()) return true;
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::int64_t n = 0;
    if (!qv::ParseNumberListInteger(number, n)) return false;
    for (const Range& r : ranges_)
        if (n >= r.lo && n <= r.hi && qv::PaddedNumber(n, r.width) == number) return true;
    return false;
}

}  // namespace qvmanager
