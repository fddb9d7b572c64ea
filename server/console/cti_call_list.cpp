#include "server/console/cti_call_list.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace qvhttp {

namespace {

std::optional<long long> WholeInteger(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || at != end || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return value;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string CtiStoredNumber(const std::string& number, bool numeric) {
    if (!numeric) return number;
    auto value = WholeInteger(Trim(number));
    return value && *value != 0 ? std::to_string(*value) : number;
}

bool PublishInCtiCallList(std::vector<CtiCall>& list, const std::string& key, const std::string& storedNumber,
                          const std::string& other, bool incoming, std::size_t limit) {
    const std::uint8_t direction = incoming ? 1 : 0;
    auto entry = std::find_if(list.begin(), list.end(), [&](const CtiCall& c) { return c.key == key; });
    if (entry != list.end()) {
        entry->number = storedNumber;
        entry->other = other;
        entry->incoming = direction;
    }
    if (key.starts_with('E')) {
        // An extension whose number another entry already shows (the line it
        // speaks on) is not published again; nor is one already listed.
        std::string x;
        if (key.size() > 3)
            if (auto value = WholeInteger(key.substr(3))) x = std::to_string(*value);
        const bool shown = !x.empty() && std::any_of(list.begin(), list.end(),
                                                     [&](const CtiCall& c) { return c.number == x; });
        if (shown || entry != list.end()) return false;
    }
    if (entry == list.end()) {
        if (list.size() >= limit && !list.empty()) list.erase(list.begin());
        list.push_back({key, storedNumber, other, direction});
    }
    return true;
}

bool ForgetInCtiCallList(std::vector<CtiCall>& list, const std::string& key) {
    auto entry = std::find_if(list.begin(), list.end(), [&](const CtiCall& c) { return c.key == key; });
    if (entry == list.end()) return false;
    list.erase(entry);
    return true;
}

std::string CtiPushLine(std::string_view key) {
    if (key.size() > 2 && key.starts_with("CO")) key.remove_prefix(2);
    if (key.size() > 8 && key.starts_with("DCS")) key.remove_prefix(8);
    return std::string(Trim(key));
}

const CtiCall* FindCtiCallOfLine(const std::vector<CtiCall>& list, std::string_view lineName) {
    const std::string_view line = Trim(lineName);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        std::string_view key = it->key;
        if (key.size() > 2) key.remove_prefix(2);
        if (Trim(key) == line) return &*it;
    }
    return nullptr;
}

}  // namespace qvhttp
