#include "server/web/web_sessions.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

namespace qvhttp::web {

std::string NewSessionKey() {
    // sodium_init is safe to call more than once and from several threads.
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();  // no strong random source: no session may be made
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    key.reserve(32);
    for (unsigned char b : bytes) {
        key.push_back(kHex[b >> 4]);
        key.push_back(kHex[b & 15]);
    }
    return key;
}

std::string WebSessionList::FreshKey() const {
    for (;;) {
        std::string key = NewSessionKey();
        if (!sessions_.contains(key)) return key;
    }
}

void WebSessionList::DropIdle(SessionClock::time_point now) {
    // At most once a minute: the whole list is walked.
    if (now - lastSweep_ < std::chrono::minutes(1) && sessions_.size() < limit_) return;
    lastSweep_ = now;
    std::erase_if(sessions_, [&](const auto& entry) { return now - entry.second.lastUse >= idle_; });
}

Httpdata* WebSessionList::Find(std::string_view key, SessionClock::time_point now) {
    auto found = sessions_.find(std::string(key));
    if (found == sessions_.end()) return nullptr;
    if (now - found->second.lastUse >= idle_) {
        sessions_.erase(found);
        return nullptr;
    }
    found->second.lastUse = now;
    return &found->second;
}

Httpdata& WebSessionList::Add(std::string clientAddress, std::string userName, SessionClock::time_point now) {
    DropIdle(now);
    if (sessions_.size() >= limit_) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        sessions_.erase(oldest);
    }
    Httpdata session;
    session.clientAddress = std::move(clientAddress);
    session.userName = std::move(userName);
    session.key = FreshKey();
    session.lastUse = now;
    auto [at, added] = sessions_.emplace(session.key, std::move(session));
    return at->second;
}

Httpdata& WebSessionList::Renew(Httpdata& session, SessionClock::time_point now) {
    auto node = sessions_.extract(session.key);
    node.key() = FreshKey();
    node.mapped().key = node.key();
    node.mapped().lastUse = now;
    auto result = sessions_.insert(std::move(node));
    return result.position->second;
}

void WebSessionList::Remove(std::string_view key) { sessions_.erase(std::string(key)); }

}  // namespace qvhttp::web
