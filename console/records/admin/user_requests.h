// The users page's four requests as the console sends them: AddUser (f),
// EditUser (h), DeleteUser (g) and ChangePassword (e), each the 2-byte
// command field and its ProtocolFields (common/protocol_field.h). Texts are
// trimmed here, flags travel as "1" or "0". None has a reply.
//
// f and h carry 100 characters of description while the login's dump carries
// 500: the page refuses to save a longer description instead of letting the
// server cut it (kDescriptionWidth).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvconsole::admin {

inline constexpr std::size_t kUserNameWidth = 100;
inline constexpr std::size_t kPasswordWidth = 100;
inline constexpr std::size_t kAllowedNumbersWidth = 500;
inline constexpr std::size_t kDescriptionWidth = 100;

// What f and h carry besides the names and the password.
struct UserRecordFields {
    bool active = false;
    bool listening = false;  // online listening allowed
    bool settings = false;   // settings change allowed
    bool deletion = false;   // record deletion allowed
    std::string allowedNumbers;
    std::string description;
};

std::string AddUserRequest(std::string_view name, std::string_view password, const UserRecordFields& fields);
std::string EditUserRequest(std::string_view oldName, std::string_view newName, const UserRecordFields& fields);
std::string DeleteUserRequest(std::string_view name);
std::string ChangePasswordRequest(std::string_view name, std::string_view newPassword);

// The command field: the letter and a zero byte.
std::string CommandField(char letter);

}  // namespace qvconsole::admin
