// CtiEventFile: written by the CTI helper into the QVService folder for every
// change of a PBX call, read (then deleted) by the record manager. The name
// begins with the event word (`cal`, `changedat`, `del`, `cha`, `sta`; the
// rest of the name is free). Content: 200 bytes of Windows-1251 text, four
// blank-padded fields of 50 characters; the reader ends the text at its first
// zero byte, counts missing characters as blanks and trims each field.
// Pure build and parse.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

inline constexpr std::size_t kCtiEventFileSize = 200;
inline constexpr std::size_t kCtiFieldWidth = 50;

enum class CtiEventKind {
    Call,         // "cal": a party appeared or changed
    ChangedCall,  // "changedat": the party moved to another call
    Delete,       // "del": the party left its call
    Change,       // "cha" other than "changedat": read, not used
    State,        // "sta": read, not used
};

// The kind a file name announces (exact case); nullopt for other names.
std::optional<CtiEventKind> CtiEventKindOfName(std::string_view name);

// The event word of a kind ("cal", "changedat", "del", "cha", "sta").
std::string_view CtiEventWord(CtiEventKind kind);

// Event word + decimal counter: the names the CTI stand-in writes.
std::string CtiEventFileName(CtiEventKind kind, std::uint32_t counter);

// The four fields (UTF-8). Meanings per kind: cal/del: party, call id,
// number, other party; changedat: party, old call id, new call id, unused.
using CtiEventFields = std::array<std::string, 4>;

// 200 bytes; each field cut or blank-padded to 50.
std::string BuildCtiEventFile(const CtiEventFields& fields);

// Reads up to 200 bytes as the reader above says. Longer content is an error
// (the reader takes 200 bytes, so the rest would be lost silently).
Result<CtiEventFields> ParseCtiEventFile(std::string_view bytes);

}  // namespace qv
