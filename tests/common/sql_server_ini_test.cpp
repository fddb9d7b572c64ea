#include "common/sql_server_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/text.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(SqlServerIni, WrittenAsFourLinesWithCrLf) {
    qv::SqlServerSettings s{"SQL1", false, "sa", "pa55"};
    auto text = qv::FormatSqlServerIni(s);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "servername = SQL1\r\nwindows authorization = false\r\nuser = sa\r\npassword = pa55\r\n");
    EXPECT_EQ(*qv::FormatSqlServerIni({}),
              "servername = \r\nwindows authorization = false\r\nuser = \r\npassword = \r\n");
    s.windowsAuthorization = true;
    EXPECT_NE(qv::FormatSqlServerIni(s)->find("windows authorization = true\r\n"), std::string::npos);
}

TEST(SqlServerIni, RoundTripKeepsEveryValue) {
    for (const qv::SqlServerSettings& s :
         {qv::SqlServerSettings{"SQL1", true, "", ""}, qv::SqlServerSettings{"userhost", false, "passworduser", "a=b=c"},
          qv::SqlServerSettings{"сервер\\INST", false, "Иванов", "пароль = 1"}, qv::SqlServerSettings{}}) {
        auto text = qv::FormatSqlServerIni(s);
        ASSERT_TRUE(text);
        auto parsed = qv::ParseSqlServerIni(*text);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(*parsed, s) << *text;
    }
}

TEST(SqlServerIni, OddLines) {
    struct Case { const char* what; std::string text; qv::SqlServerSettings expected; };
    const Case cases[] = {
        {"no blanks around =", "servername=S\nwindows authorization=true\nuser=u\npassword=p",
         {"S", true, "u", "p"}},
        {"CR LF and no line end after the last line",
         "servername = S\r\nwindows authorization = false\r\nuser = u\r\npassword = pw", {"S", false, "u", "pw"}},
        {"unknown keys and lines without = are ignored",
         "[section]\r\nport = 1433\r\nservername = S\r\nwindows authorization = yes\r\nuser = u\r\npassword = p\r\n",
         {"S", false, "u", "p"}},
        {"keys in another order, blanks and tabs trimmed",
         "password =\t p \r\n  user = u\r\nwindows authorization = true \r\nservername =   S  \r\n", {"S", true, "u", "p"}},
        {"the first line of a key wins",
         "servername = A\r\nservername = B\r\nwindows authorization = false\r\nuser = u\r\npassword = p\r\n",
         {"A", false, "u", "p"}},
        {"a key inside a value shifts nothing",
         "servername = userhost password\r\nwindows authorization = false\r\nuser = x\r\npassword = y\r\n",
         {"userhost password", false, "x", "y"}},
        {"keys are whole: a longer key is another key",
         "servername = S\r\nwindows authorization = false\r\nusername = no\r\nuser = u\r\npassword = p\r\n",
         {"S", false, "u", "p"}},
    };
    for (const Case& c : cases) {
        auto parsed = qv::ParseSqlServerIni(c.text);
        ASSERT_TRUE(parsed) << c.what << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected) << c.what;
    }
    auto cp1251 = qv::ParseSqlServerIni(qv::Utf8ToCp1251(
        "servername = Сервер\r\nwindows authorization = false\r\nuser = Пётр\r\npassword = ключ\r\n"));
    ASSERT_TRUE(cp1251);
    EXPECT_EQ(cp1251->serverName, "Сервер");
    EXPECT_EQ(cp1251->user, "Пётр");
}

TEST(SqlServerIni, MissingKeyIsAnError) {
    for (const char* text : {"servername = S\r\nwindows authorization = false\r\npassword = p\r\n",
                             "servername = S\r\nwindows authorization = false\r\nusers = u\r\npassword = p\r\n",
                             "servername S\r\nwindows authorization = false\r\nuser = u\r\npassword = p\r\n", ""}) {
        auto parsed = qv::ParseSqlServerIni(text);
        EXPECT_FALSE(parsed) << text;
    }
    auto parsed = qv::ParseSqlServerIni("servername = S\r\nwindows authorization = false\r\npassword = p\r\n");
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().message.find("\"user\""), std::string::npos);
}

TEST(SqlServerIni, ValuesWithLineBreaksAreNotWritten) {
    EXPECT_FALSE(qv::FormatSqlServerIni({"S\r\nuser = evil", false, "u", "p"}));
    EXPECT_FALSE(qv::FormatSqlServerIni({"S", false, "u", "p\nx"}));
    EXPECT_FALSE(qv::FormatSqlServerIni({"S", false, "u\t", "p"}));
}

class SqlServerIniOnDisk : public ::testing::Test {
protected:
    qv::test::TempFolder tmp_{"qvini"};
    const fs::path dir_ = tmp_.path();
};

TEST_F(SqlServerIniOnDisk, WriteReadModeAndRefusals) {
    const fs::path file = dir_ / qv::kSqlServerIniName;
    const qv::SqlServerSettings s{"SQL1", true, "sa", "pa55"};
    ASSERT_TRUE(qv::WriteSqlServerIni(file, s));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*qv::ReadSqlServerIni(file), s);

    // A refused value leaves the file as it was.
    EXPECT_FALSE(qv::WriteSqlServerIni(file, {"x\ny", false, "", ""}));
    EXPECT_EQ(*qv::ReadSqlServerIni(file), s);

    EXPECT_FALSE(qv::ReadSqlServerIni(dir_ / "missing.ini"));
    qv::test::WriteFileBytes(dir_ / "big.ini", std::string(70000, 'a'));
    EXPECT_FALSE(qv::ReadSqlServerIni(dir_ / "big.ini"));
}

}  // namespace
