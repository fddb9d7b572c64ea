// The failed-login rule of the web login, behind one small interface so that
// the server's shared guard of console and web logins can take its place:
// whether an address may try now, noting its failures and successes, and the
// password check, which costs the same for a name no user has (a dummy hash
// is verified instead) so a stranger cannot tell names from timings.
//
// PlainWebLoginGuard: five failures within a minute from one address refuse
// that address's logins, unverified, for the next minute; a success forgets
// the address's failures. It remembers at most 10,000 addresses (the longest
// quiet go first) and runs at most four verifications at once (each takes
// tens of megabytes). Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qvhttp::web {

class WebLoginGuard {
public:
    virtual ~WebLoginGuard() = default;
    // True while logins from `address` are refused without a check.
    virtual bool LockedOut(const std::string& address) = 0;
    // A login from `address` failed.
    virtual void NoteFailure(const std::string& address) = 0;
    // A login from `address` succeeded.
    virtual void NoteSuccess(const std::string& address) = 0;
    // The index of the first stored password form (common/password.h) that
    // `given` verifies; with none (no such user) a dummy hash is checked.
    virtual std::optional<std::size_t> Verify(std::span<const std::string> stored, std::string_view given) = 0;
};

class PlainWebLoginGuard : public WebLoginGuard {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFailures = 5;
    static constexpr Clock::duration kWindow = std::chrono::minutes(1);
    static constexpr std::size_t kAddresses = 10000;

    bool LockedOut(const std::string& address) override;
    void NoteFailure(const std::string& address) override;
    void NoteSuccess(const std::string& address) override;
    std::optional<std::size_t> Verify(std::span<const std::string> stored, std::string_view given) override;

private:
    struct Record {
        int failures = 0;
        Clock::time_point first;                 // of the failures counted
        std::optional<Clock::time_point> until;  // locked out until
        Clock::time_point last;
    };
    std::mutex mutex_;
    std::map<std::string, Record, std::less<>> records_;
};

}  // namespace qvhttp::web
