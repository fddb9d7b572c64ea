// What the administration forms share in their look: controls placed at
// fixed positions by name, the forms' 8-point font (the console's form font,
// grid/form_font.h, which keeps the captions inside the places the forms give
// them) and their white background.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include "console/records/grid/form_font.h"

namespace qvconsole::admin {

// The colour of the forms' frame lines and of the save button.
inline const QColor kFormLineColour(222, 232, 232);

// Names `widget`, moves it to (left, top) and gives it its size hint, or
// that height at `width` pixels.
template <typename W>
W* Place(W* widget, const char* name, int left, int top, int width = -1) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->move(left, top);
    widget->resize(width > 0 ? width : widget->sizeHint().width(), widget->sizeHint().height());
    return widget;
}

// The form font and a white background for a form and its children.
void StyleForm(QWidget* form);

}  // namespace qvconsole::admin
