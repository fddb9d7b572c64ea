#include "common/log_text.h"

#include <algorithm>

namespace qv {

std::string EscapeForLog(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (byte < 32 || byte == 127) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

LogThrottle::LogThrottle(std::chrono::seconds window, std::size_t maxKeys, Clock clock)
    : window_(window), maxKeys_(maxKeys ? maxKeys : 1), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::optional<std::size_t> LogThrottle::Admit(const std::string& key) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && now - it->second.since < window_) {
        ++it->second.skipped;
        return std::nullopt;
    }
    if (it == entries_.end()) {
        if (entries_.size() >= maxKeys_) ForgetOldestLocked();
        entries_.emplace(key, Entry{now, 0});
        return std::size_t{0};
    }
    const std::size_t skipped = it->second.skipped;
    it->second = Entry{now, 0};
    return skipped;
}

void LogThrottle::ForgetOldestLocked() {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
    if (oldest != entries_.end()) entries_.erase(oldest);
}

std::string LogThrottle::SkippedNote(std::size_t skipped) {
    if (skipped == 0) return {};
    return " (ещё " + std::to_string(skipped) + " за минуту)";
}

}  // namespace qv
