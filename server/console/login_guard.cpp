#include "server/console/login_guard.h"

#include <algorithm>
#include <semaphore>

#include "common/password.h"

namespace qvhttp {

namespace {

std::counting_semaphore<4> passwordChecks{4};

class CheckSlot {
public:
    CheckSlot() { passwordChecks.acquire(); }
    ~CheckSlot() { passwordChecks.release(); }
    CheckSlot(const CheckSlot&) = delete;
    CheckSlot& operator=(const CheckSlot&) = delete;
};

}  // namespace

LoginGuard::LoginGuard(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

bool LoginGuard::LockedOut(const std::string& address) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    auto it = addresses_.find(address);
    if (it == addresses_.end() || !it->second.lockedUntil) return false;
    if (now < *it->second.lockedUntil) return true;
    addresses_.erase(it);  // the lock-out is over: a fresh start
    return false;
}

bool LoginGuard::Failed(const std::string& address) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    auto it = addresses_.find(address);
    if (it == addresses_.end()) {
        if (addresses_.size() >= kMaxAddresses) ForgetOldestLocked();
        it = addresses_.emplace(address, Address{now, 0, std::nullopt, now}).first;
    }
    Address& a = it->second;
    a.lastSeen = now;
    if (a.lockedUntil) {
        if (now < *a.lockedUntil) return false;  // already locked out
        a = Address{now, 0, std::nullopt, now};
    }
    if (now - a.windowStart >= kFailureWindow) {
        a.windowStart = now;
        a.failures = 0;
    }
    if (++a.failures < kFailuresToLock) return false;
    a.lockedUntil = now + kLockOut;
    return true;
}

void LoginGuard::Succeeded(const std::string& address) {
    std::lock_guard lock(mutex_);
    addresses_.erase(address);
}

void LoginGuard::ForgetOldestLocked() {
    auto oldest = std::min_element(addresses_.begin(), addresses_.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastSeen < b.second.lastSeen; });
    if (oldest != addresses_.end()) addresses_.erase(oldest);
}

const std::string& LoginGuard::DummyHash() {
    std::call_once(dummyMade_, [this] {
        // A password nobody types: the hash only has to cost what a real one costs.
        auto hash = qv::HashPassword("\x01 quorvox dummy password \x02");
        if (hash) dummyHash_ = std::move(*hash);
    });
    return dummyHash_;
}

void LoginGuard::Prepare() { (void)DummyHash(); }

std::optional<std::size_t> LoginGuard::Verify(std::span<const std::string> stored, std::string_view password) {
    const std::string& dummy = DummyHash();
    CheckSlot slot;
    bool hashed = false;
    std::optional<std::size_t> verified;
    for (std::size_t i = 0; i < stored.size() && !verified; ++i) {
        hashed = hashed || qv::IsPasswordHash(stored[i]);
        if (qv::VerifyPassword(stored[i], password)) verified = i;
    }
    if (!hashed && !dummy.empty()) (void)qv::VerifyPassword(dummy, password);
    return verified;
}

}  // namespace qvhttp
