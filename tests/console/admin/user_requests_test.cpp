// The users page's four requests against fields written out by hand from
// their layout: command (2), then each field at its width, Windows-1251,
// zero-padded.
#include <gtest/gtest.h>

#include "console/records/admin/user_requests.h"
#include "tests/console/admin/admin_fixture.h"

namespace qvconsole::admin::test {
namespace {

TEST(UserRequests, EachRequestHasItsFieldsAtTheirWidths) {
    const UserRecordFields fields{true, false, true, false, " 101;105-107 ", "  Бухгалтерия "};
    struct Case {
        const char* what;
        std::string built;
        std::string expected;
    };
    const Case cases[] = {
        {"f", AddUserRequest(" Иван ", " секрет ", fields),
         std::string("f\0", 2) + Field(Cp("Иван"), 100) + Field(Cp("секрет"), 100) + "1" + "0" + "1" + "0" +
             Field("101;105-107", 500) + Field(Cp("Бухгалтерия"), 100)},
        {"h", EditUserRequest("Иван", "Пётр ", {false, true, false, true, "", ""}),
         std::string("h\0", 2) + Field(Cp("Иван"), 100) + Field(Cp("Пётр"), 100) + "0101" + Field("", 500) +
             Field("", 100)},
        {"g", DeleteUserRequest("\tПётр"), std::string("g\0", 2) + Field(Cp("Пётр"), 100)},
        {"e", ChangePasswordRequest("Пётр", " новый 2 "),
         std::string("e\0", 2) + Field(Cp("Пётр"), 100) + Field(Cp("новый 2"), 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.built.size(), c.expected.size());
        EXPECT_EQ(c.built, c.expected);
    }
    EXPECT_EQ(AddUserRequest("a", "b", fields).size(), 2u + 100 + 100 + 4 + 500 + 100);
    EXPECT_EQ(EditUserRequest("a", "b", fields).size(), 2u + 100 + 100 + 4 + 500 + 100);
}

TEST(UserRequests, TextsLongerThanTheirFieldAreCutAtTheWidthInCharacters) {
    const std::string name(120, 'x');
    const std::string description = std::string(99, 'a') + "яя";  // 101 characters, 103 UTF-8 bytes
    const std::string f = AddUserRequest(name, "p", {true, true, true, true, "", description});
    ASSERT_EQ(f.size(), 806u);
    EXPECT_EQ(f.substr(2, 100), std::string(100, 'x'));
    EXPECT_EQ(f.substr(706, 100), std::string(99, 'a') + Cp("я"));
}

}  // namespace
}  // namespace qvconsole::admin::test
