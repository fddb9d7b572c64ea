// Byte fixtures of the server's reply to a login: a ConfigurationDump built
// field by field at the widths the server writes, section by section, so a
// test states only what differs from a small valid dump (one language of 168
// texts, one user, no lines).
#pragma once

#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/protocol_field.h"

namespace qvconsole::test {

// A field of `width` bytes: the Windows-1251 text padded with zero bytes.
inline std::string F(const std::string& text, std::size_t width) { return qv::FieldBytes(text, width); }
inline std::string Count(std::size_t n) { return F(std::to_string(n), 10); }

struct FixtureLanguage {
    std::string name;
    std::vector<std::string> texts;  // usually 168
};

// The built-in texts under `name`, with `marker` in front of each (so tests
// can tell languages apart on the screen).
FixtureLanguage LanguageOf(const std::string& name, const std::string& marker = "");

struct FixtureUser {
    std::string name;
    bool active = true, listening = true, settings = true, deletion = true;
    std::string allowed, description;
};

inline FixtureUser User(std::string name, bool listening = true, bool settings = true, bool deletion = true,
                        std::string allowed = "", std::string description = "") {
    FixtureUser u;
    u.name = std::move(name);
    u.listening = listening;
    u.settings = settings;
    u.deletion = deletion;
    u.allowed = std::move(allowed);
    u.description = std::move(description);
    return u;
}

struct FixtureLine {
    std::string enabled = "1";
    std::string deviceId;
    std::string recorderFlag = "1";
    std::string name;
    std::string busy = "0";
    bool callInfo = false;
    std::string numberA, numberB, direction = "1";
    std::string mode = "1";
};

struct DumpFixture {
    std::vector<FixtureLanguage> languages{LanguageOf("Русский")};
    std::vector<FixtureUser> users{User("Administrator")};
    std::vector<FixtureLine> lines;
    std::string numberSource = "2";
    std::string ruleList1 = "", ruleList2 = "";
    std::string minLength = "5";
    std::string sectionFiveRaw;  // when set, replaces section 5 whole
    std::string section8, section9, section10, section11, section12;  // raw, count included; empty: count 0
    std::string section13, section14;
    std::string sqlFlag = "0";
    std::string sqlServer = "db1";
};

std::string DumpBytes(const DumpFixture& fixture);

// A ZS recorder's 30 lines "Линия 1".."Линия 30" of `deviceId`.
std::vector<FixtureLine> ThirtyLines(const std::string& deviceId);

}  // namespace qvconsole::test
