// One registry of every caption that follows the interface language. A
// widget joins with the function that recaptions it from the texts; Apply
// runs every function (the language combo box and the login call it), and a
// widget that is destroyed leaves the registry by itself. Later pages join
// the same way, so a language switch reaches every form.
#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "console/records/languages.h"

namespace qvconsole {

class TextRegistry {
public:
    using Recaption = std::function<void(const LanguageState&)>;

    explicit TextRegistry(const LanguageState& texts) : texts_(texts) {}

    // `recaption` runs now when a language is in use, and at every Apply.
    void Join(QObject* owner, Recaption recaption);
    // Shortcut: `setter` gets text `index`.
    void JoinText(QObject* owner, std::size_t index, std::function<void(const QString&)> setter);

    void Apply();

    const LanguageState& texts() const { return texts_; }
    QString Text(std::size_t index) const { return QString::fromStdString(texts_.Text(index)); }

private:
    struct Entry {
        QPointer<QObject> owner;
        Recaption recaption;
    };
    const LanguageState& texts_;
    std::vector<Entry> entries_;
};

}  // namespace qvconsole
