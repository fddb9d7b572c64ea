// PopupMenu2, the records grid's context menu, as a QMenu: its items in menu
// order (N13, N1, N7, separator, N12, separator, N2, N6, separator, N10 (a
// checkable item), separator, Excel1) with their LanguageTable captions.
// Before the menu opens, Apply sets what PopupEnabling says; the main window
// connects each item's `triggered` to its action.
#pragma once

#include <QAction>
#include <QMenu>

#include "console/records/actions/record_menu.h"

namespace qvconsole {

class RecordsPopup : public QMenu {
    Q_OBJECT
public:
    explicit RecordsPopup(const TextOf& text, QWidget* parent = nullptr);
    // Recaptions from the current language.
    void ApplyTexts(const TextOf& text);
    // Shows, enables and ticks the items as `state` says.
    void Apply(const PopupState& state);
    QAction* item(PopupItem which) const { return items_[which]; }

private:
    QAction* items_[kPopupItemCount] = {};
    QAction* separators_[4] = {};
};

}  // namespace qvconsole
