#include "console/records/admin/form_style.h"

#include <QPalette>

namespace qvconsole::admin {

void StyleForm(QWidget* form) {
    form->setFont(FormFont());
    form->setAutoFillBackground(true);
    QPalette p = form->palette();
    p.setColor(QPalette::Window, Qt::white);
    form->setPalette(p);
}

}  // namespace qvconsole::admin
