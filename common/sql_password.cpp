#include "common/sql_password.h"

#include <sodium.h>

#include <vector>

#include "platform/fs/file_ops.h"

namespace qv {

namespace {

static_assert(crypto_secretbox_KEYBYTES == 32, "the key file holds 32 bytes");

constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

SqlPasswordKey::~SqlPasswordKey() { sodium_memzero(bytes.data(), bytes.size()); }

std::filesystem::path SqlPasswordKeyPath(const std::filesystem::path& installRoot) {
    return installRoot / std::string(kSqlPasswordKeyName);
}

Result<SqlPasswordKey> ReadSqlPasswordKey(const std::filesystem::path& installRoot) {
    const auto path = SqlPasswordKeyPath(installRoot);
    auto bytes = platform::ReadWholeFile(path);
    if (!bytes) return Fail("the SQL password key cannot be read: " + bytes.error().message);
    SqlPasswordKey key;
    if (bytes->size() != key.bytes.size()) {
        sodium_memzero(bytes->data(), bytes->size());
        return Fail("the SQL password key " + path.string() + " is damaged (" + std::to_string(bytes->size()) +
                    " bytes, not 32)");
    }
    std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
    sodium_memzero(bytes->data(), bytes->size());
    return key;
}

Result<SqlPasswordKey> CreateSqlPasswordKey(const std::filesystem::path& installRoot) {
    if (!SodiumReady()) return Fail("libsodium could not be initialised");
    std::error_code ec;
    if (!std::filesystem::exists(SqlPasswordKeyPath(installRoot), ec)) {
        std::string fresh(crypto_secretbox_KEYBYTES, '\0');
        crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(fresh.data()));
        // Exclusive: a key another process made meanwhile is kept, and read below.
        auto created = platform::CreateFileExclusively(SqlPasswordKeyPath(installRoot), fresh, 0600);
        sodium_memzero(fresh.data(), fresh.size());
        if (!created) return Fail("the SQL password key cannot be created: " + created.error().message);
    }
    return ReadSqlPasswordKey(installRoot);
}

bool IsProtectedSqlPassword(std::string_view stored) { return stored.starts_with(kProtectedPasswordMarker); }

Result<std::string> ProtectSqlPassword(std::string_view clear, const SqlPasswordKey& key) {
    if (clear.empty()) return std::string();
    if (!SodiumReady()) return Fail("libsodium could not be initialised");
    if (clear.size() > kMaxSqlPasswordBytes) return Fail("the SQL password is longer than 256 bytes");
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(clear.data()),
                          clear.size(), nonce, key.bytes.data());
    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), kBase64Variant);
    text.resize(text.find('\0'));
    return std::string(kProtectedPasswordMarker) + text;
}

Result<std::string> RevealSqlPassword(std::string_view stored, const SqlPasswordKey& key) {
    if (!IsProtectedSqlPassword(stored)) return std::string(stored);  // written in the clear by an older installation
    if (!SodiumReady()) return Fail("libsodium could not be initialised");
    const std::string_view text = stored.substr(kProtectedPasswordMarker.size());
    if (text.empty()) return Fail("the protected SQL password is damaged");
    std::vector<unsigned char> sealed(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          kBase64Variant) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return Fail("the protected SQL password is damaged");
    const unsigned char* nonce = sealed.data();
    const std::size_t boxLength = length - crypto_secretbox_NONCEBYTES;
    std::string clear(boxLength - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   boxLength, nonce, key.bytes.data()) != 0)
        return Fail("the protected SQL password does not open under this installation's key");
    return clear;
}

Result<std::string> RevealSqlPassword(std::string_view stored, const std::filesystem::path& installRoot) {
    if (!IsProtectedSqlPassword(stored)) return std::string(stored);
    auto key = ReadSqlPasswordKey(installRoot);
    if (!key) return tl::unexpected(key.error());
    return RevealSqlPassword(stored, *key);
}

}  // namespace qv
