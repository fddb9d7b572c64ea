#include "console/records/actions/records_popup.h"

namespace qvconsole {

RecordsPopup::RecordsPopup(const TextOf& text, QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("PopupMenu2"));
    static constexpr const char* kNames[kPopupItemCount] = {"N13", "N1", "N7", "N12", "N2", "N6", "N10", "Excel1"};
    auto add = [this](PopupItem which) {
        items_[which] = addAction(QString());
        items_[which]->setObjectName(QString::fromLatin1(kNames[which]));
    };
    add(kItemBuiltInPlay);
    add(kItemShellPlay);
    add(kItemOpenWith);
    separators_[0] = addSeparator();  // N8
    add(kItemFind);
    separators_[1] = addSeparator();  // N11
    add(kItemDelete);
    add(kItemSaveAs);
    separators_[2] = addSeparator();  // N9
    add(kItemProtect);
    items_[kItemProtect]->setCheckable(true);
    separators_[3] = addSeparator();  // N14
    add(kItemExport);
    ApplyTexts(text);
}

void RecordsPopup::ApplyTexts(const TextOf& text) {
    for (int i = 0; i < kPopupItemCount; ++i)
        items_[i]->setText(QString::fromStdString(text(PopupItemText(static_cast<PopupItem>(i)))));
}

void RecordsPopup::Apply(const PopupState& state) {
    for (int i = 0; i < kPopupItemCount; ++i) {
        items_[i]->setVisible(state.visible[i]);
        items_[i]->setEnabled(state.enabled[i]);
    }
    // In a report only the export is left, without separators around it.
    for (QAction* separator : separators_) separator->setVisible(state.visible[kItemDelete]);
    items_[kItemProtect]->setChecked(state.protectChecked);
}

}  // namespace qvconsole
