// The failed-login rule of the web login, behind one small interface: whether
// an address may try now, noting its failures and successes, and the
// password check, which costs the same for a name no user has (a dummy hash
// is verified instead) so a stranger cannot tell names from timings.
//
// SharedWebLoginGuard puts the web login under the server's one LoginGuard
// (server/console/login_guard.h), the one the consoles' logins use: failures
// from the web page and from the console count together per address, and
// one limit of concurrent verifications holds for both.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/console/login_guard.h"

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

class SharedWebLoginGuard : public WebLoginGuard {
public:
    explicit SharedWebLoginGuard(LoginGuard& shared) : shared_(shared) {}

    bool LockedOut(const std::string& address) override { return shared_.LockedOut(address); }
    void NoteFailure(const std::string& address) override { (void)shared_.Failed(address); }
    void NoteSuccess(const std::string& address) override { shared_.Succeeded(address); }
    std::optional<std::size_t> Verify(std::span<const std::string> stored, std::string_view given) override {
        return shared_.Verify(stored, given);
    }

private:
    LoginGuard& shared_;
};

}  // namespace qvhttp::web
