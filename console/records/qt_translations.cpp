#include "console/records/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qvconsole {

QString QtLanguageCode(const std::string& name) {
    const QString wanted = QString::fromStdString(name).trimmed();
    if (wanted.isEmpty()) return {};
    for (int value = QLocale::C + 1; value <= QLocale::LastLanguage; ++value) {
        const auto language = static_cast<QLocale::Language>(value);
        const QLocale locale(language);
        // A language without locale data falls back to another one.
        if (locale.language() != language) continue;
        if (wanted.compare(QLocale::languageToString(language), Qt::CaseInsensitive) == 0 ||
            wanted.compare(locale.nativeLanguageName(), Qt::CaseInsensitive) == 0)
            return QLocale::languageToCode(language);
    }
    return {};
}

QtTranslations::QtTranslations() = default;

QtTranslations::~QtTranslations() { Remove(); }

void QtTranslations::Remove() {
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
    installed_.clear();
}

std::optional<std::string> QtTranslations::Follow(const std::string& name) {
    const QString code = QtLanguageCode(name);
    if (following_ && code == followed_) return std::nullopt;
    following_ = true;
    followed_ = code;
    Remove();
    // Qt's own texts are English.
    if (code.isEmpty() || code == "en") return std::nullopt;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load("qtbase_" + code, folder))
        return "Qt's texts stay English for the language " + name + ": no qtbase_" + code.toStdString() +
               ".qm in " + folder.toStdString();
    QCoreApplication::installTranslator(translator.get());
    translator_ = std::move(translator);
    installed_ = code;
    return std::nullopt;
}

}  // namespace qvconsole
