#include "common/password.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace qv {

namespace {

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

constexpr auto kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr auto kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

// The most work a stored hash may ask of a verification: the interactive
// costs of either Argon2 variant. This system never stores a costlier hash; a
// stored text asking for more (a damaged or forged `data`) would otherwise
// make one login take gigabytes and hours, so it is refused unrun.
constexpr unsigned long long kMaxMemoryKiB =
    std::max<unsigned long long>(crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_argon2i_MEMLIMIT_INTERACTIVE) / 1024;
constexpr unsigned long long kMaxPasses =
    std::max<unsigned long long>(crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE);

// "<name>=<decimal>" at the front of `text`, the number taken off it.
bool TakeParameter(std::string_view& text, std::string_view name, unsigned long long& value) {
    if (!text.starts_with(name) || text.size() <= name.size() || text[name.size()] != '=') return false;
    text.remove_prefix(name.size() + 1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// True when the stored hash states its costs ("$argon2id$v=19$m=65536,t=2,p=1$...")
// and they are within the limits above.
bool CostWithinLimits(std::string_view stored) {
    std::string_view rest = stored.substr(stored.find('$', 1) + 1);  // after "$argon2id$"
    unsigned long long version = 0, memory = 0, passes = 0, lanes = 0;
    if (rest.starts_with("v=")) {
        if (!TakeParameter(rest, "v", version) || !rest.starts_with("$")) return false;
        rest.remove_prefix(1);
    }
    if (!TakeParameter(rest, "m", memory) || !rest.starts_with(",")) return false;
    rest.remove_prefix(1);
    if (!TakeParameter(rest, "t", passes) || !rest.starts_with(",")) return false;
    rest.remove_prefix(1);
    if (!TakeParameter(rest, "p", lanes) || !rest.starts_with("$")) return false;
    return memory <= kMaxMemoryKiB && passes <= kMaxPasses && lanes == 1;
}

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
        if (stored.size() >= crypto_pwhash_STRBYTES || !CostWithinLimits(stored)) return false;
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
