#include "server/console/language_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/server/server_fixture.h"

namespace qvhttp::test {
namespace {

class LanguageTest : public ServerStateTest {
protected:
    fs::path Db() const { return DataFolder() / "Language.db"; }

    // Runs SQL on Language.db (created when missing).
    void Sql(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }
};

TEST_F(LanguageTest, TwoLanguagesOf168RowsGive336TextsRowByRow) {
    std::string sql = "CREATE TABLE TableLan (\"Index\" INTEGER, \"Русский\" TEXT, \"English\" TEXT);";
    // Stored in falling Index order: the load sorts them.
    for (int i = 167; i >= 0; --i)
        sql += "INSERT INTO TableLan VALUES (" + std::to_string(i) + ", 'р" + std::to_string(i) + "', 'e" +
               std::to_string(i) + "');";
    Sql(sql);
    LoadLanguages(State());
    const auto& lang = State().languages;
    EXPECT_EQ(lang.names, (std::vector<std::string>{"Русский", "English"}));
    ASSERT_EQ(lang.texts.size(), 336u);
    for (int k = 0; k < 168; ++k) {
        EXPECT_EQ(lang.texts[2 * k], "р" + std::to_string(k));
        EXPECT_EQ(lang.texts[2 * k + 1], "e" + std::to_string(k));
    }
}

TEST_F(LanguageTest, NullCellsAreEmptyTextsInTheirPlace) {
    Sql("CREATE TABLE TableLan (\"Index\" INTEGER, A TEXT, B TEXT);"
        "INSERT INTO TableLan VALUES (2, 'a2', NULL);"
        "INSERT INTO TableLan VALUES (0, NULL, 'b0');"
        "INSERT INTO TableLan VALUES (1, 'a1', 'b1');");
    LoadLanguages(State());
    EXPECT_EQ(State().languages.texts, (std::vector<std::string>{"", "b0", "a1", "b1", "a2", ""}));
}

TEST_F(LanguageTest, ATableWithOnlyTheIndexColumnHasNoLanguages) {
    Sql("CREATE TABLE TableLan (\"Index\" INTEGER); INSERT INTO TableLan VALUES (0);");
    LoadLanguages(State());
    EXPECT_TRUE(State().languages.names.empty());
    EXPECT_TRUE(State().languages.texts.empty());
}

TEST_F(LanguageTest, AMissingOrBrokenStoreIsLoggedAndKeepsTheLanguagesHeld) {
    State().languages = {{"Старый"}, {"т"}};
    LoadLanguages(State());  // no file
    EXPECT_EQ(State().languages.names, std::vector<std::string>{"Старый"});
    EXPECT_FALSE(fs::exists(Db())) << "reading never creates the store";
    Sql("CREATE TABLE TableLan (Number INTEGER, A TEXT); INSERT INTO TableLan VALUES (0, 'x');");
    LoadLanguages(State());  // no column Index
    EXPECT_EQ(State().languages.names, std::vector<std::string>{"Старый"});
    EXPECT_NE(Log().find("Языки интерфейса не загружены"), std::string::npos) << Log();
}

TEST_F(LanguageTest, ANewStoreHoldsTheBuiltInTexts) {
    ASSERT_TRUE(qv::CreateLanguageDb(Db()));
    EXPECT_FALSE(qv::CreateLanguageDb(Db())) << "an existing store is never replaced";
    LoadLanguages(State());
    EXPECT_EQ(State().languages.names, std::vector<std::string>{"Русский"});
    ASSERT_EQ(State().languages.texts.size(), 168u);
    for (std::size_t i = 0; i < 168; ++i) EXPECT_EQ(State().languages.texts[i], qv::kBuiltInTexts[i]) << i;
    EXPECT_EQ(qv::kBuiltInTexts[0], "ПО для");
    EXPECT_EQ(qv::kBuiltInTexts[109], "телефонных        разговоров");
    EXPECT_EQ(qv::kBuiltInTexts[80], "\xD0\x9E\xD0\x9A");  // Cyrillic О, К
    EXPECT_EQ(qv::kBuiltInTexts[114], "OK");               // Latin
    EXPECT_EQ(qv::kBuiltInTexts[167], "отчет за");
}

}  // namespace
}  // namespace qvhttp::test
