#include "common/sql_password.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/sql_server_ini.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class SqlPasswordTest : public ::testing::Test {
protected:
    qv::SqlPasswordKey Key() {
        auto key = qv::CreateSqlPasswordKey(folder_.path());
        EXPECT_TRUE(key) << key.error().message;
        return key ? *key : qv::SqlPasswordKey{};
    }
    qv::test::TempFolder folder_{"qvsqlkey"};
};

TEST_F(SqlPasswordTest, TheKeyFileIsMadeOnceOwnerOnly) {
    const qv::SqlPasswordKey first = Key();
    const fs::path file = qv::SqlPasswordKeyPath(folder_.path());
    EXPECT_EQ(file.filename(), "sql password.key");
    EXPECT_EQ(fs::file_size(file), 32u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const qv::SqlPasswordKey again = Key();
    EXPECT_EQ(again.bytes, first.bytes) << "an existing key is kept";
    EXPECT_NE(first.bytes, qv::SqlPasswordKey{}.bytes);
}

TEST_F(SqlPasswordTest, AProtectedPasswordOpensOnlyUnderItsKey) {
    const qv::SqlPasswordKey key = Key();
    for (const std::string& clear : std::vector<std::string>{"se=cret", "Пароль;{}", std::string(256, 'p')}) {
        auto sealed = qv::ProtectSqlPassword(clear, key);
        ASSERT_TRUE(sealed) << sealed.error().message;
        EXPECT_TRUE(sealed->starts_with("qvbox1:"));
        EXPECT_EQ(sealed->find(clear), std::string::npos);
        EXPECT_NE(*qv::ProtectSqlPassword(clear, key), *sealed) << "a fresh nonce each time";
        EXPECT_EQ(qv::RevealSqlPassword(*sealed, key).value_or("?"), clear);
        EXPECT_EQ(qv::RevealSqlPassword(*sealed, folder_.path()).value_or("?"), clear);
    }
    EXPECT_FALSE(qv::ProtectSqlPassword(std::string(257, 'p'), key));
    EXPECT_EQ(qv::ProtectSqlPassword("", key).value_or("?"), "");

    qv::test::TempFolder other("qvsqlkey2");
    auto otherKey = qv::CreateSqlPasswordKey(other.path());
    ASSERT_TRUE(otherKey);
    const std::string sealed = *qv::ProtectSqlPassword("se=cret", key);
    auto wrong = qv::RevealSqlPassword(sealed, *otherKey);
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().message.find("does not open"), std::string::npos);

    std::string damaged = sealed;
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(qv::RevealSqlPassword(damaged, key));
    EXPECT_FALSE(qv::RevealSqlPassword("qvbox1:", key));
    EXPECT_FALSE(qv::RevealSqlPassword("qvbox1:!!!not base64", key));
}

TEST_F(SqlPasswordTest, AClearValueOfAnOlderInstallationIsUsedAsItIs) {
    // No key is needed for it, not even a key file.
    EXPECT_EQ(qv::RevealSqlPassword("se=cret", folder_.path()).value_or("?"), "se=cret");
    EXPECT_EQ(qv::RevealSqlPassword("", folder_.path()).value_or("?"), "");
    auto missing = qv::RevealSqlPassword("qvbox1:AAAA", folder_.path());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("key"), std::string::npos);
}

TEST_F(SqlPasswordTest, TheIniHoldsTheProtectedFormOnly) {
    const qv::SqlPasswordKey key = Key();
    const fs::path ini = folder_.path() / "sql server.ini";
    ASSERT_TRUE(qv::WriteProtectedSqlServerIni(ini, {"sqlhost", false, "sa", "se=cret"}, key));
    const std::string bytes = qv::test::ReadFileBytes(ini);
    EXPECT_EQ(bytes.find("se=cret"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("password = qvbox1:"), std::string::npos) << bytes;
    auto read = qv::ReadSqlServerIni(ini);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serverName, "sqlhost");
    EXPECT_EQ(read->user, "sa");
    EXPECT_EQ(qv::RevealSqlPassword(read->password, key).value_or("?"), "se=cret");
    // A control character is refused before it could hide in the protected form.
    EXPECT_FALSE(qv::WriteProtectedSqlServerIni(ini, {"sqlhost", false, "sa", "a\nuser = x"}, key));
    EXPECT_EQ(qv::test::ReadFileBytes(ini), bytes);
}

}  // namespace
