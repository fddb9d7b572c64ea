#include "common/password.h"

#include <gtest/gtest.h>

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

}  // namespace
