// The consoles' interface languages: the 168 built-in texts (the console's
// own Russian table, and the seed of a new installation's language store) and
// the language store Language.db in the DataFolder.
//
// Language.db (SQLite) holds the table TableLan: the first column `Index`
// (the text number), then one TEXT column per language, named after the
// language; each row is one numbered text in every language.
//
// How: CreateLanguageDb makes the table with one column "Русский" holding the
// built-in texts, in one transaction (a failed creation leaves no half-filled
// file behind). ReadLanguageTable reads every row ordered by `Index`; the
// columns after the first are the languages, in column order; a NULL cell is
// an empty text. The file is opened read-only and every statement is fixed
// text (nothing from outside enters SQL).
//
// Limits: the reader needs a column named `Index` (otherwise it fails); it
// reads the whole table into memory (168 rows per language in practice).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qv {

inline constexpr std::string_view kLanguageDbName = "Language.db";
inline constexpr std::string_view kLanguageTableName = "TableLan";
inline constexpr std::string_view kBuiltInLanguageName = "Русский";
inline constexpr std::size_t kLanguageTextCount = 168;

// The built-in texts, index 0 to 167 (UTF-8).
extern const std::array<std::string_view, kLanguageTextCount> kBuiltInTexts;

// What the store holds: the language names in column order, and the texts
// row by row (ascending Index), within a row in column order; with n
// languages, text k of language j is texts[k * n + j].
struct LanguageTable {
    std::vector<std::string> names;
    std::vector<std::string> texts;

    friend bool operator==(const LanguageTable&, const LanguageTable&) = default;
};

// Creates `file` with TableLan seeded with the built-in texts. An existing
// file is an error (callers check first; nothing is replaced).
Status CreateLanguageDb(const std::filesystem::path& file);

// Reads TableLan of `file`; an error names the file and the reason.
Result<LanguageTable> ReadLanguageTable(const std::filesystem::path& file);

}  // namespace qv
