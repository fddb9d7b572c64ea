// User passwords as stored in the SettingsDataFile: salted Argon2id hashes in
// libsodium's string form ("$argon2id$..."). A stored value that is not such a
// hash is a legacy clear password from an older installation: it is accepted
// by exact comparison and should be replaced by a hash at the next save
// (NeedsRehash says when).
//
// Limits: interactive cost (libsodium's OPSLIMIT/MEMLIMIT_INTERACTIVE, about
// 64 MiB and a fraction of a second per hash or verification).
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

// A new hash of `password` with a random salt; fails only when the system
// cannot provide the memory.
Result<std::string> HashPassword(std::string_view password);

// True when `stored` has the form of a password hash (not a legacy value).
bool IsPasswordHash(std::string_view stored);

// True when `given` is the password `stored` stands for. A stored hash is
// verified by libsodium (a malformed hash matches nothing, not even its own
// text); a hash that does not state its costs, or asks for more than the
// interactive ones, matches nothing and is not run; any other stored value
// is compared exactly in constant time.
bool VerifyPassword(std::string_view stored, std::string_view given);

// True when `stored` should be replaced by HashPassword of the password: a
// legacy clear value, or a hash made with other parameters.
bool NeedsRehash(std::string_view stored);

}  // namespace qv
