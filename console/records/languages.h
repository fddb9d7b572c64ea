// The interface languages of the console: the languages received at login
// (only those with exactly 168 texts), the one in use and its texts. Texts
// are addressed by their index everywhere.
//
// Apply(name) picks the language of that name; with no language received it
// falls back to the built-in Russian table under the name "Русский"; when no
// language of that name exists it keeps the language in use, or takes the
// first one when none was in use yet. Pure data, no widgets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/records/configuration_dump_reader.h"

namespace qvconsole {

class LanguageState {
public:
    // Replaces the languages (a new login) and forgets the one in use.
    void Reset(std::vector<DumpLanguage> languages);
    // Returns true when a language is in use afterwards (always, in fact).
    bool Apply(std::string_view name);

    const std::vector<DumpLanguage>& languages() const { return languages_; }
    int index() const { return index_; }
    bool chosen() const { return index_ >= 0; }
    std::string name() const;
    // Text `i` of the language in use; the built-in text before any choice.
    std::string Text(std::size_t i) const;

private:
    std::vector<DumpLanguage> languages_;
    std::vector<std::string> current_;
    int index_ = -1;
};

// The eight `conlan` texts of the language in use: its name and texts 102,
// 103, 104, 105, 106, 145 and 144.
std::array<std::string, 8> ConlanTextsOf(const LanguageState& state);

}  // namespace qvconsole
