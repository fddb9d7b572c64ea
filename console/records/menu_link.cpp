#include "console/records/menu_link.h"

#include <QFontMetrics>
#include <QKeyEvent>

namespace qvconsole {

void FitFont(QWidget* widget, const QString& text, int width, int pixelSize) {
    QFont f = widget->font();
    for (int size = pixelSize; size >= 9; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).horizontalAdvance(text) <= width) break;
    }
    widget->setFont(f);
}

MenuLink::MenuLink(const char* name, const QString& text, bool clickable, int width, QWidget* parent)
    : QPushButton(parent), clickable_(clickable), width_(width) {
    setObjectName(name);
    setFlat(true);
    if (clickable) setCursor(Qt::PointingHandCursor);
    else setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setFamilies({"Tahoma", "DejaVu Sans"});
    f.setBold(true);
    f.setPixelSize(15);
    f.setUnderline(clickable);
    setFont(f);
    SetCaption(text);
    Restyle();
}

void MenuLink::SetCurrent(bool current) {
    current_ = current;
    Restyle();
}

void MenuLink::SetCaption(const QString& text) {
    // A long caption shrinks to end clear of the page beside the menu.
    FitFont(this, text, width_ - 16, 15);
    setText(text);
    setAccessibleName(text);
    adjustSize();
}

void MenuLink::Restyle() {
    const char* colour = current_ ? "rgb(0,0,128)" : "black";
    setStyleSheet(QString("QPushButton { border: none; background: transparent; text-align: left; padding: 0 2px;"
                          " color: %1; }"
                          " QPushButton:disabled { color: gray; }"
                          " QPushButton:focus { border: 1px dotted rgb(0,0,128); }")
                      .arg(colour));
}

void MenuLink::keyPressEvent(QKeyEvent* event) {
    if (clickable_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace qvconsole
