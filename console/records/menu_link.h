// A left-menu item: a flat text button in the menu's font (Tahoma bold,
// 15 px), underlined with a hand cursor when it leads somewhere, navy while
// its page is on show and black otherwise. Being a button it takes the
// keyboard focus (Tab) and is pressed with Space or Enter; its accessible
// name follows its text.
#pragma once

#include <QPushButton>

namespace qvconsole {

// Sets `widget`'s font to `pixelSize`, or smaller until `text` fits in
// `width` pixels (the fixed left column is narrower than some languages'
// captions; never below 9 pixels).
void FitFont(QWidget* widget, const QString& text, int width, int pixelSize);

class MenuLink : public QPushButton {
    Q_OBJECT
public:
    // `width`: the room the caption has to its right.
    MenuLink(const char* name, const QString& text, bool clickable, int width, QWidget* parent);

    void SetCurrent(bool current);
    void SetCaption(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Restyle();

    bool clickable_;
    bool current_ = false;
    int width_ = 0;
};

}  // namespace qvconsole
