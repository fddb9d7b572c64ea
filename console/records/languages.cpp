#include "console/records/languages.h"

#include "common/language_table.h"

namespace qvconsole {

void LanguageState::Reset(std::vector<DumpLanguage> languages) {
    languages_ = std::move(languages);
    current_.clear();
    index_ = -1;
}

bool LanguageState::Apply(std::string_view name) {
    for (std::size_t i = 0; i < languages_.size(); ++i) {
        if (languages_[i].name == name) {
            current_ = languages_[i].texts;
            index_ = static_cast<int>(i);
            return true;
        }
    }
    if (languages_.empty()) {
        DumpLanguage builtIn{std::string(qv::kBuiltInLanguageName), {}};
        for (std::string_view text : qv::kBuiltInTexts) builtIn.texts.emplace_back(text);
        current_ = builtIn.texts;
        languages_.push_back(std::move(builtIn));
        index_ = 0;
    } else if (current_.empty()) {
        current_ = languages_.front().texts;
        index_ = 0;
    }
    return chosen();
}

std::string LanguageState::name() const {
    return chosen() ? languages_[static_cast<std::size_t>(index_)].name : std::string(qv::kBuiltInLanguageName);
}

std::string LanguageState::Text(std::size_t i) const {
    if (i < current_.size()) return current_[i];
    return i < qv::kBuiltInTexts.size() ? std::string(qv::kBuiltInTexts[i]) : std::string();
}

std::array<std::string, 8> ConlanTextsOf(const LanguageState& state) {
    return {state.name(),   state.Text(102), state.Text(103), state.Text(104),
            state.Text(105), state.Text(106), state.Text(145), state.Text(144)};
}

}  // namespace qvconsole
