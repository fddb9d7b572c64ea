#include "server/web/web_login_guard.h"

#include <algorithm>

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

}  // namespace

bool PlainWebLoginGuard::LockedOut(std::string_view address) {
    std::lock_guard lock(mutex_);
    auto found = records_.find(address);
    if (found == records_.end() || !found->second.until) return false;
    if (Clock::now() < *found->second.until) return true;
    records_.erase(found);
    return false;
}

void PlainWebLoginGuard::NoteFailure(std::string_view address) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    auto found = records_.find(address);
    if (found == records_.end()) {
        if (records_.size() >= kAddresses) {
            auto quiet = std::min_element(records_.begin(), records_.end(),
                                          [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
            records_.erase(quiet);
        }
        found = records_.emplace(std::string(address), Record{0, now, std::nullopt, now}).first;
    }
    Record& r = found->second;
    if (now - r.first >= kWindow) {
        r.failures = 0;
        r.first = now;
    }
    r.last = now;
    if (++r.failures >= kFailures) r.until = now + kWindow;
}

bool PlainWebLoginGuard::Verify(const std::optional<std::string>& stored, std::string_view given) {
    if (!stored) {
        (void)qv::VerifyPassword(DummyHash(), given);
        return false;
    }
    return qv::VerifyPassword(*stored, given);
}

}  // namespace qvhttp::web
