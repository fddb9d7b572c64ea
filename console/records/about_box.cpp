#include "console/records/about_box.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "console/records/text_registry.h"

namespace qvconsole {

namespace {

QLabel* Link(const QString& shown, const QString& url, QWidget* parent) {
    auto* label = new QLabel(QString("<a href=\"%1\" style=\"color: blue;\">%2</a>").arg(url, shown), parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setCursor(Qt::PointingHandCursor);
    label->setAccessibleName(shown);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    return label;
}

}  // namespace

AboutBox::AboutBox(TextRegistry& texts, QWidget* parent) : QDialog(parent) {
    setObjectName("TAboutBox");
    setWindowTitle(texts.Text(93));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(222, 232, 232));
    setPalette(palette);
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/qvconsole.png").pixmap(48, 48));
    icon->setAccessibleName("Quorvox");
    grid->addWidget(icon, 0, 0, 2, 1);
    auto* name = new QLabel("Quorvox", this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    grid->addWidget(name, 0, 1);
    grid->addWidget(new QLabel("Version 6.12", this), 1, 1);
    auto* webCaption = new QLabel(texts.Text(94), this);
    auto* mailCaption = new QLabel(texts.Text(95), this);
    grid->addWidget(webCaption, 2, 0);
    grid->addWidget(Link(QVCONSOLE_WEB_PAGE, QVCONSOLE_WEB_PAGE, this), 2, 1);
    grid->addWidget(mailCaption, 3, 0);
    grid->addWidget(Link(QVCONSOLE_SUPPORT_MAIL, QString("mailto:") + QVCONSOLE_SUPPORT_MAIL, this), 3, 1);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    ok->setAccessibleName("OK");
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    grid->addWidget(ok, 4, 0, 1, 2, Qt::AlignCenter);
    setMinimumSize(230, 200);
}

}  // namespace qvconsole
