// Messages to the operator: a box titled "QVConsole" with one OK button
// (Enter closes it), shown window-modal without a nested event loop, so
// pushes and requests go on while it is up. Each box deletes itself when
// closed.
#pragma once

#include <QString>

class QWidget;
class QMessageBox;

namespace qvconsole {

inline constexpr const char* kMessageTitle = "QVConsole";

QMessageBox* ShowMessage(QWidget* parent, const QString& text);

}  // namespace qvconsole
