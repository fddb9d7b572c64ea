// The SQL Server password at rest: `sql server.ini` holds it in a protected
// form, "qvbox1:" followed by the base64 text (libsodium's original variant)
// of a random 24-byte nonce and the crypto_secretbox (XSalsa20-Poly1305) of
// the password's bytes, under a random 32-byte key of the installation. The
// key is the file "sql password.key" in the installation root, made by the
// install step (qvsetup) with mode 0600, so only the owner of the
// installation (root) can read it; the programs read it when they protect or
// recover a password and keep no copy of it.
//
// A stored value without the marker was written in the clear by an older
// installation: RevealSqlPassword gives it back unchanged, and the next save
// protects it. A protected value that does not open under the key (another
// installation's key, a damaged file) is an error, never a wrong password.
//
// Limits: the protected text of a password of n bytes is 7 + 4 * ceil((40 +
// n) / 3) characters; a password of more than 256 bytes is refused.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

inline constexpr std::string_view kSqlPasswordKeyName = "sql password.key";
inline constexpr std::string_view kProtectedPasswordMarker = "qvbox1:";
inline constexpr std::size_t kMaxSqlPasswordBytes = 256;

struct SqlPasswordKey {
    std::array<unsigned char, 32> bytes{};
    ~SqlPasswordKey();  // wiped
};

// The key file of the installation rooted at `installRoot`.
std::filesystem::path SqlPasswordKeyPath(const std::filesystem::path& installRoot);

// Reads the key; an error when the file is missing or is not 32 bytes.
Result<SqlPasswordKey> ReadSqlPasswordKey(const std::filesystem::path& installRoot);

// Creates the key file with a new random key (mode 0600) unless one exists;
// then reads it. Two processes creating it at once end with the same key.
Result<SqlPasswordKey> CreateSqlPasswordKey(const std::filesystem::path& installRoot);

bool IsProtectedSqlPassword(std::string_view stored);

// The protected form of `clear`; the empty password stays empty (there is no
// secret to keep).
Result<std::string> ProtectSqlPassword(std::string_view clear, const SqlPasswordKey& key);

// The clear password of a stored value: a legacy clear value as it is; a
// protected one opened under the key of `installRoot` (read only then).
Result<std::string> RevealSqlPassword(std::string_view stored, const std::filesystem::path& installRoot);
Result<std::string> RevealSqlPassword(std::string_view stored, const SqlPasswordKey& key);

}  // namespace qv
