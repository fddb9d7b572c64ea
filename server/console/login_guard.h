// The failed-login rule and the password check that every login of QVHttp
// shares (the console's LoginRequest and the web page's login).
//
// Lock-out: a failed login of an address is noted with Failed; the fifth
// failure of one address within a minute locks that address out for a
// minute, during which LockedOut is true and its logins are to be answered
// as failed without any verification (so a guesser gets no verdict and costs
// no hashing). A successful login clears the address's failures. The guard
// holds at most kMaxAddresses addresses; the ones seen longest ago are
// forgotten first, so a sweep of addresses cannot grow it without bound.
//
// Equal cost: Verify runs at least one full Argon2id verification per call.
// When no stored form is a hash (an unknown or inactive name: no candidate;
// a legacy clear password) it also verifies against a dummy hash made once
// with the costs of HashPassword, so the time of a reply does not tell
// whether a name exists. At most four verifications run at once, process
// wide: each takes tens of megabytes, and a burst of logins waits instead.
//
// Thread-safe; the clock is injectable for tests. The guard logs nothing: the
// caller writes its own lines (EscapeForLog for the name).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/console/server_locks.h"

namespace qvhttp {

class LoginGuard {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr int kFailuresToLock = 5;
    static constexpr std::chrono::seconds kFailureWindow{60};
    static constexpr std::chrono::seconds kLockOut{60};
    static constexpr std::size_t kMaxAddresses = 4096;

    explicit LoginGuard(Clock clock = {});

    // True while `address` is locked out.
    bool LockedOut(const std::string& address);
    // Notes a failed login of `address`; true when this failure locked it out.
    bool Failed(const std::string& address);
    // A successful login of `address`: its failures are forgotten.
    void Succeeded(const std::string& address);

    // Makes the dummy hash now (a fraction of a second), so that not even the
    // first unknown name costs more than a wrong password; Verify makes it
    // otherwise on first use.
    void Prepare();

    // The index of the first stored password form (common/password.h) that
    // `password` verifies, nullopt when none does; at equal cost whether or
    // not `stored` holds any hash (see above).
    std::optional<std::size_t> Verify(std::span<const std::string> stored, std::string_view password);

private:
    struct Address {
        std::chrono::steady_clock::time_point windowStart;
        int failures = 0;
        std::optional<std::chrono::steady_clock::time_point> lockedUntil;
        std::chrono::steady_clock::time_point lastSeen;
    };
    void ForgetOldestLocked();
    const std::string& DummyHash();

    Clock clock_;
    RankedMutex mutex_{"LoginAttempts", LockRank::LoginAttempts};
    std::map<std::string, Address> addresses_;
    std::once_flag dummyMade_;
    std::string dummyHash_;
};

}  // namespace qvhttp
