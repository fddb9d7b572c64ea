#include "common/cti_event_file.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace std::string_literals;

namespace {
std::string Field(const std::string& text) { return text + std::string(50 - text.size(), ' '); }
}  // namespace

TEST(CtiEventFile, GoldenFile) {
    const std::string expected = Field("CO12") + Field("77") + Field("5123") + Field("EXT201");
    EXPECT_EQ(BuildCtiEventFile({"CO12", "77", "5123", "EXT201"}), expected);
    EXPECT_EQ(BuildCtiEventFile({std::string(60, 'p'), "", "", ""}).substr(0, 51), std::string(50, 'p') + " ");
}

TEST(CtiEventFile, ReadsFieldsTrimmed) {
    auto f = ParseCtiEventFile("  CO12" + std::string(44, ' ') + Field(" 77 ") + Field("Петров") + Field(""));
    ASSERT_TRUE(f) << f.error().message;
    EXPECT_EQ((*f)[0], "CO12");
    EXPECT_EQ((*f)[1], "77");
    EXPECT_EQ((*f)[3], "");
    // Non-ASCII comes back as UTF-8 when written as Windows-1251.
    auto g = ParseCtiEventFile(BuildCtiEventFile({"a", "b", "Петров", "d"}));
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)[2], "Петров");
}

TEST(CtiEventFile, ShortFilesAndZeroBytes) {
    auto onlyParty = ParseCtiEventFile("EXT201");
    ASSERT_TRUE(onlyParty);
    EXPECT_EQ((*onlyParty)[0], "EXT201");
    EXPECT_EQ((*onlyParty)[1], "");
    EXPECT_EQ((*onlyParty)[2], "");

    // The text ends at its first zero byte, whatever follows.
    auto zero = ParseCtiEventFile(Field("CO12") + "7\0"s + std::string(49, 'x') + Field("5123"));
    ASSERT_TRUE(zero);
    EXPECT_EQ((*zero)[1], "7");
    EXPECT_EQ((*zero)[2], "");

    auto empty = ParseCtiEventFile("");
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)[0], "");

    EXPECT_FALSE(ParseCtiEventFile(std::string(201, 'a')));
}

TEST(CtiEventFile, KindsByName) {
    const struct {
        const char* name;
        std::optional<CtiEventKind> kind;
    } cases[] = {
        {"cal1", CtiEventKind::Call},        {"changedat5", CtiEventKind::ChangedCall},
        {"cha3", CtiEventKind::Change},      {"del", CtiEventKind::Delete},
        {"sta0", CtiEventKind::State},       {"Cal1", std::nullopt},
        {"dchKOLVEN_ZSX000121", std::nullopt}, {"ca", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CtiEventKindOfName(c.name), c.kind) << c.name;
    EXPECT_EQ(CtiEventFileName(CtiEventKind::ChangedCall, 12), "changedat12");
}
