#include "console/records/admin/user_requests.h"

#include "common/protocol_field.h"
#include "common/text.h"

namespace qvconsole::admin {

namespace {

std::string Trimmed(std::string_view text, std::size_t width) { return qv::FieldBytes(qv::TrimBlanks(text), width); }
std::string Flag(bool on) { return qv::FieldBytes(on ? "1" : "0", 1); }

std::string RecordFields(const UserRecordFields& f) {
    return Flag(f.active) + Flag(f.listening) + Flag(f.settings) + Flag(f.deletion) +
           Trimmed(f.allowedNumbers, kAllowedNumbersWidth) + Trimmed(f.description, kDescriptionWidth);
}

}  // namespace

std::string CommandField(char letter) { return qv::FieldBytes(std::string_view(&letter, 1), 2); }

std::string AddUserRequest(std::string_view name, std::string_view password, const UserRecordFields& fields) {
    return CommandField('f') + Trimmed(name, kUserNameWidth) + Trimmed(password, kPasswordWidth) + RecordFields(fields);
}

std::string EditUserRequest(std::string_view oldName, std::string_view newName, const UserRecordFields& fields) {
    return CommandField('h') + Trimmed(oldName, kUserNameWidth) + Trimmed(newName, kUserNameWidth) +
           RecordFields(fields);
}

std::string DeleteUserRequest(std::string_view name) { return CommandField('g') + Trimmed(name, kUserNameWidth); }

std::string ChangePasswordRequest(std::string_view name, std::string_view newPassword) {
    return CommandField('e') + Trimmed(name, kUserNameWidth) + Trimmed(newPassword, kPasswordWidth);
}

}  // namespace qvconsole::admin
