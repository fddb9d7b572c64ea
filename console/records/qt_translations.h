// Qt's own texts in the console's language: the standard buttons of the
// message boxes ("&Yes", "&No", "Cancel", "OK") and the texts of Qt's
// standard dialogs. Qt's built-in texts are English; the texts of another
// language are the file "qtbase_<code>.qm" in Qt's translations folder
// (QLibraryInfo::TranslationsPath), which Debian's qt6-translations-l10n
// installs. The console's languages are known by their names in the
// LanguageTable ("Русский", "English"); a name is matched, letter case
// aside, against Qt's English and native name of every language.
//
// Main thread only: installing a translator sends every widget a
// LanguageChange.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QString>

class QTranslator;

namespace qvconsole {

// The language code ("ru", "en") of a language named `name`; empty when no
// language has that name.
QString QtLanguageCode(const std::string& name);

class QtTranslations {
public:
    QtTranslations();
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Qt's texts follow the language named `name`, replacing the
    // translation installed before; the same language again changes
    // nothing. English, or a name that is no language Qt knows, gives Qt's
    // own texts. A language whose translation file is missing also gives
    // Qt's own texts, and the returned line says so (for the caller's log).
    std::optional<std::string> Follow(const std::string& name);

    // The code of the language whose translation is installed; empty while
    // Qt's own texts are in use.
    const QString& code() const { return installed_; }

private:
    void Remove();

    std::unique_ptr<QTranslator> translator_;
    QString followed_;   // the code last asked for
    QString installed_;  // the code of translator_, when installed
    bool following_ = false;
};

}  // namespace qvconsole
