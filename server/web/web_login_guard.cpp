#include "server/web/web_login_guard.h"

#include <algorithm>
#include <semaphore>

#include "common/password.h"

namespace qvhttp::web {

namespace {

// A hash of a password nobody types, made once: verifying it costs what
// verifying a user's hash costs.
const std::string& DummyHash() {
    static const std::string hash = [] {
        auto made = qv::HashPassword("\x01 no user has this password \x01");
        return made ? *made : std::string();
    }();
    return hash;
}

std::counting_semaphore<4> verifications{4};

}  // namespace

bool PlainWebLoginGuard::LockedOut(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto found = records_.find(address);
    if (found == records_.end() || !found->second.until) return false;
    if (Clock::now() < *found->second.until) return true;
    records_.erase(found);
    return false;
}

void PlainWebLoginGuard::NoteFailure(const std::string& address) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    auto found = records_.find(address);
    if (found == records_.end()) {
        if (records_.size() >= kAddresses) {
            auto quiet = std::min_element(records_.begin(), records_.end(),
                                          [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
            records_.erase(quiet);
        }
        found = records_.emplace(address, Record{0, now, std::nullopt, now}).first;
    }
    Record& r = found->second;
    if (now - r.first >= kWindow) {
        r.failures = 0;
        r.first = now;
    }
    r.last = now;
    if (++r.failures >= kFailures) r.until = now + kWindow;
}

void PlainWebLoginGuard::NoteSuccess(const std::string& address) {
    std::lock_guard lock(mutex_);
    records_.erase(address);
}

std::optional<std::size_t> PlainWebLoginGuard::Verify(std::span<const std::string> stored, std::string_view given) {
    verifications.acquire();
    std::optional<std::size_t> found;
    if (stored.empty()) (void)qv::VerifyPassword(DummyHash(), given);
    for (std::size_t i = 0; i < stored.size() && !found; ++i)
        if (qv::VerifyPassword(stored[i], given)) found = i;
    verifications.release();
    return found;
}

}  // namespace qvhttp::web
