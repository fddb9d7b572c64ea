// The console's message box on show, if any (the tests read and close it).
#pragma once

#include <QApplication>
#include <QMessageBox>

namespace qvconsole::test {

inline QMessageBox* VisibleMessage() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

}  // namespace qvconsole::test
