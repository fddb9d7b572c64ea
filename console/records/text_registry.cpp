#include "console/records/text_registry.h"

#include <algorithm>

namespace qvconsole {

void TextRegistry::Join(QObject* owner, Recaption recaption) {
    if (texts_.chosen()) recaption(texts_);
    entries_.push_back({QPointer<QObject>(owner), std::move(recaption)});
}

void TextRegistry::JoinText(QObject* owner, std::size_t index, std::function<void(const QString&)> setter) {
    Join(owner, [index, setter = std::move(setter)](const LanguageState& texts) {
        setter(QString::fromStdString(texts.Text(index)));
    });
}

void TextRegistry::Apply() {
    std::erase_if(entries_, [](const Entry& e) { return e.owner.isNull(); });
    // A recaption may make a widget join; walk a copy.
    const std::vector<Entry> now = entries_;
    for (const Entry& e : now)
        if (!e.owner.isNull()) e.recaption(texts_);
}

}  // namespace qvconsole
