#include "common/password.h"

#include <sodium.h>

#include <cstring>

namespace qv {

namespace {

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

constexpr auto kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr auto kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

}  // namespace

Result<std::string> HashPassword(std::string_view password) {
    if (!SodiumReady()) return Fail("libsodium could not be initialised");
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), kOpsLimit, kMemLimit) != 0)
        return Fail("password hashing failed (out of memory)");
    return std::string(hash);
}

bool IsPasswordHash(std::string_view stored) {
    // libsodium's string forms: "$argon2id$..." (ours) and "$argon2i$...".
    return stored.starts_with("$argon2id$") || stored.starts_with("$argon2i$");
}

bool VerifyPassword(std::string_view stored, std::string_view given) {
    if (!SodiumReady()) return false;
    if (IsPasswordHash(stored)) {
        if (stored.size() >= crypto_pwhash_STRBYTES) return false;
        const std::string terminated(stored);  // the verifier wants a zero-terminated string
        return crypto_pwhash_str_verify(terminated.c_str(), given.data(), given.size()) == 0;
    }
    // Legacy clear password: exact comparison, in constant time for equal lengths.
    if (stored.size() != given.size()) return false;
    return sodium_memcmp(stored.data(), given.data(), stored.size()) == 0;
}

bool NeedsRehash(std::string_view stored) {
    if (!IsPasswordHash(stored) || stored.size() >= crypto_pwhash_STRBYTES) return true;
    if (!SodiumReady()) return false;
    const std::string terminated(stored);
    return crypto_pwhash_str_needs_rehash(terminated.c_str(), kOpsLimit, kMemLimit) != 0;
}

}  // namespace qv
