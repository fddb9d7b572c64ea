#include "console/records/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace qvconsole {

QMessageBox* ShowMessage(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, kMessageTitle, text, QMessageBox::Ok, parent);
    box->setObjectName("QVConsoleMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(text);
    box->setDefaultButton(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setAccessibleName("OK");
    box->open();
    return box;
}

}  // namespace qvconsole
