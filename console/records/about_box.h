// The about box (TAboutBox): the program's name and version, the maker's web
// page and support address (build settings QVCONSOLE_WEB_PAGE and
// QVCONSOLE_SUPPORT_MAIL), each opened when clicked, and OK, which is the
// default button. Captions follow the language in use (texts 93, 94, 95).
#pragma once

#include <QDialog>

namespace qvconsole {

class TextRegistry;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    AboutBox(TextRegistry& texts, QWidget* parent);
};

}  // namespace qvconsole
