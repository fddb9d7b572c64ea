// The console's form font: Tahoma 8 where it is installed; otherwise a
// condensed face of similar width, so the column widths and the places the
// forms give their captions still hold their texts. The records grid and the
// administration forms both draw with it.
#pragma once

#include <QFont>
#include <QString>

namespace qvconsole {

inline QFont FormFont(bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    // Where Tahoma is missing, the narrow cut of the fall-back keeps the
    // texts inside the fixed widths.
    font.setStretch(QFont::Condensed);
    font.setPointSize(8);
    font.setBold(bold);
    return font;
}

}  // namespace qvconsole
