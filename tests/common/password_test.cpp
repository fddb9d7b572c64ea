#include "common/password.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

TEST(Password, HashVerifiesOnlyItsPassword) {
    auto hash = qv::HashPassword("correct horse");
    ASSERT_TRUE(hash) << hash.error().message;
    EXPECT_TRUE(hash->starts_with("$argon2id$"));
    EXPECT_EQ(hash->find("correct horse"), std::string::npos);
    EXPECT_TRUE(qv::IsPasswordHash(*hash));
    EXPECT_TRUE(qv::VerifyPassword(*hash, "correct horse"));
    EXPECT_FALSE(qv::VerifyPassword(*hash, "correct horsE"));
    EXPECT_FALSE(qv::VerifyPassword(*hash, ""));
    // The stored text itself is not a password.
    EXPECT_FALSE(qv::VerifyPassword(*hash, *hash));
    EXPECT_FALSE(qv::NeedsRehash(*hash));
}

TEST(Password, SaltedHashesDiffer) {
    auto a = qv::HashPassword("same");
    auto b = qv::HashPassword("same");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(qv::VerifyPassword(*b, "same"));
}

TEST(Password, NonAsciiPasswords) {
    auto hash = qv::HashPassword("пароль");
    ASSERT_TRUE(hash);
    EXPECT_TRUE(qv::VerifyPassword(*hash, "пароль"));
    EXPECT_FALSE(qv::VerifyPassword(*hash, "Пароль"));
}

TEST(Password, LegacyClearPasswordsAreComparedExactly) {
    struct Case { const char* stored; const char* given; bool ok; };
    for (const Case& c : {Case{"secret", "secret", true}, Case{"secret", "Secret", false},
                          Case{"secret", "secret ", false}, Case{"secret", "secre", false},
                          Case{"", "", true}, Case{"", "x", false}}) {
        EXPECT_EQ(qv::VerifyPassword(c.stored, c.given), c.ok) << c.stored << " / " << c.given;
        EXPECT_FALSE(qv::IsPasswordHash(c.stored));
        EXPECT_TRUE(qv::NeedsRehash(c.stored));
    }
}

TEST(Password, MalformedHashMatchesNothing) {
    const std::string broken = "$argon2id$v=19$m=65536,t=2,p=1$garbage";
    EXPECT_TRUE(qv::IsPasswordHash(broken));
    EXPECT_FALSE(qv::VerifyPassword(broken, broken));
    EXPECT_FALSE(qv::VerifyPassword(broken, ""));
    EXPECT_FALSE(qv::VerifyPassword(std::string("$argon2id$") + std::string(300, 'a'), "a"));
    EXPECT_TRUE(qv::NeedsRehash(std::string("$argon2id$") + std::string(300, 'a')));
}

TEST(Password, AHashAskingForMoreWorkThanOursIsRefusedUnrun) {
    // A genuine hash of the right password, made with one pass more than this
    // system uses: refused, as is a forged one whose costs would take
    // gigabytes and hours to verify.
    char costly[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(costly, "secret", 6, crypto_pwhash_OPSLIMIT_INTERACTIVE + 3,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE), 0);
    EXPECT_FALSE(qv::VerifyPassword(costly, "secret"));
    EXPECT_TRUE(qv::NeedsRehash(costly));
    const std::string forged =
        "$argon2id$v=19$m=4194304,t=4000000,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g";
    EXPECT_FALSE(qv::VerifyPassword(forged, "x"));
    EXPECT_FALSE(qv::VerifyPassword("$argon2id$v=19$m=65536,t=2,p=4$c2FsdHNhbHQ$aGFzaA", "x"));
    EXPECT_FALSE(qv::VerifyPassword("$argon2id$v=19$t=2,m=65536,p=1$c2FsdHNhbHQ$aGFzaA", "x"));

    // Our own cost still verifies.
    auto ours = qv::HashPassword("secret");
    ASSERT_TRUE(ours);
    EXPECT_TRUE(qv::VerifyPassword(*ours, "secret"));
}

}  // namespace
