#include "console/records/grid/records_find.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "console/records/grid/records_view.h"

namespace qvconsole {

QString FindFailedText(const std::string& text141, const QString& pattern) {
    return QString::fromStdString(text141) + QStringLiteral(" \"") + pattern.trimmed() + QStringLiteral("\"");
}

RecordsFindDialog::RecordsFindDialog(RecordsView* grid, QWidget* parent) : QDialog(parent), grid_(grid) {
    setObjectName(QStringLiteral("FindDialog1"));
    setWindowTitle(QStringLiteral("Найти"));
    setModal(false);
    auto* label = new QLabel(QStringLiteral("Что:"), this);
    FindText = new QLineEdit(this);
    FindText->setObjectName(QStringLiteral("FindText"));
    FindText->setAccessibleName(QStringLiteral("Что"));
    label->setBuddy(FindText);
    WholeWord = new QCheckBox(QStringLiteral("Только слово целиком"), this);
    WholeWord->setObjectName(QStringLiteral("WholeWord"));
    auto* direction = new QGroupBox(QStringLiteral("Направление"), this);
    Up = new QRadioButton(QStringLiteral("Вверх"), direction);
    Down = new QRadioButton(QStringLiteral("Вниз"), direction);
    Up->setObjectName(QStringLiteral("Up"));
    Down->setObjectName(QStringLiteral("Down"));
    Down->setChecked(true);
    auto* directions = new QHBoxLayout(direction);
    directions->addWidget(Up);
    directions->addWidget(Down);
    FindNext = new QPushButton(QStringLiteral("Найти далее"), this);
    Cancel = new QPushButton(QStringLiteral("Отмена"), this);
    FindNext->setObjectName(QStringLiteral("FindNext"));
    Cancel->setObjectName(QStringLiteral("Cancel"));
    FindNext->setDefault(true);
    for (QWidget* w : std::initializer_list<QWidget*>{WholeWord, Up, Down, FindNext, Cancel})
        w->setAccessibleName(w->property("text").toString());

    auto* grid_layout = new QGridLayout(this);
    grid_layout->addWidget(label, 0, 0);
    grid_layout->addWidget(FindText, 0, 1);
    grid_layout->addWidget(FindNext, 0, 2);
    grid_layout->addWidget(WholeWord, 1, 0, 1, 2);
    grid_layout->addWidget(Cancel, 1, 2);
    grid_layout->addWidget(direction, 2, 1);

    connect(FindText, &QLineEdit::textChanged, this,
            [this](const QString& text) { FindNext->setEnabled(!text.trimmed().isEmpty()); });
    FindNext->setEnabled(false);
    connect(FindNext, &QPushButton::clicked, this, [this] {
        const QString pattern = FindText->text().trimmed();
        if (!grid_->FindStep(pattern.toStdString(), Down->isChecked(), WholeWord->isChecked())) emit notFound(pattern);
    });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void RecordsFindDialog::done(int result) {
    QDialog::done(result);
    grid_->setFocus();
}

}  // namespace qvconsole
