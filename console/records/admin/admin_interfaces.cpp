#include "console/records/admin/admin_interfaces.h"

#include <QFileDialog>
#include <QMessageBox>

#include "common/language_table.h"

namespace qvconsole::admin {

QString BuiltInTexts::Text(int number) const {
    if (number < 0 || static_cast<std::size_t>(number) >= qv::kBuiltInTexts.size()) return QString();
    const std::string_view t = qv::kBuiltInTexts[static_cast<std::size_t>(number)];
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

void WidgetPrompts::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QStringLiteral("QVConsole"), text);
}

std::optional<QString> WidgetPrompts::ChooseFolder(QWidget* parent, const QString& start) {
    const QString folder = QFileDialog::getExistingDirectory(parent, QString(), start);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

}  // namespace qvconsole::admin
