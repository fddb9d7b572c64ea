#include "console/records/admin/form_style.h"

#include <QPalette>

namespace qvconsole::admin {

QFont FormFont(bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    font.setPointSize(8);
    font.setBold(bold);
    return font;
}

void StyleForm(QWidget* form) {
    form->setFont(FormFont());
    form->setAutoFillBackground(true);
    QPalette p = form->palette();
    p.setColor(QPalette::Window, Qt::white);
    form->setPalette(p);
}

}  // namespace qvconsole::admin
