#include "console/devices/panel_controls.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

#include "console/records/configuration_dump_reader.h"

namespace qvconsole {

const char* const kPageButtonStyle =
    "QPushButton { background: rgb(222,232,232); border: 1px solid rgb(180,190,190); }"
    "QPushButton:disabled { color: rgb(150,150,150); }";

void OutlinePanel(QFrame* frame) {
    // By name: the panel's captions are frames too.
    frame->setStyleSheet("QFrame#" + frame->objectName() + " { border: 1px solid rgb(127,157,185); background: white; }");
}

void SetMacText(QLineEdit* edit, const std::string& mac, const std::string& deviceId, MacFill rule) {
    switch (rule) {
    case MacFill::AsReceived:
        edit->setText(QString::fromStdString(mac));
        return;
    case MacFill::OwnKeepShort:
        // With fewer than four dots the serial's octets have no place.
        if (std::count(mac.begin(), mac.end(), '.') < 4) return;
        [[fallthrough]];
    case MacFill::OwnOrAsIs:
        edit->setText(QString::fromStdString(DerivedOwnMac(mac, deviceId)));
        return;
    }
}

QString ControlName(char32_t letter, const std::string& deviceId) {
    return QString::fromUcs4(&letter, 1) + QString::fromStdString(deviceId);
}

QLabel* PanelCaption(QWidget* parent, const char* text, int left, int top) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->adjustSize();
    label->move(left, top);
    return label;
}

QLineEdit* PanelEdit(QWidget* parent, QLabel* caption, int left, int top, int width, int height) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(left, top, width, height);
    if (caption) {
        caption->setBuddy(edit);
        edit->setAccessibleName(caption->text());
    }
    return edit;
}

QComboBox* PanelCombo(QWidget* parent, QLabel* caption, const std::vector<const char*>& items, int left, int top,
                      int width) {
    auto* combo = new QComboBox(parent);
    for (const char* item : items) combo->addItem(QString::fromUtf8(item));
    combo->setCurrentIndex(0);
    combo->setGeometry(left, top, width, 20);
    caption->setBuddy(combo);
    combo->setAccessibleName(caption->text());
    return combo;
}

QPushButton* PanelButton(QWidget* parent, const char* text, char32_t letter, const std::string& deviceId, int left,
                         int top) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    if (letter) button->setObjectName(ControlName(letter, deviceId));
    button->setGeometry(left, top, 165, 21);
    button->setStyleSheet(kPageButtonStyle);
    return button;
}

void FitLabelWidth(QLabel* label, int room) {
    QFont f = label->font();
    f.setPointSize(kPageFontPoints);
    label->setFont(f);
    label->adjustSize();
    // Half a point at a time: a whole point is a visibly smaller text where
    // a title is only a few pixels too wide, beside its neighbours' titles.
    while (label->width() > room && f.pointSizeF() > 6) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
        label->setFont(f);
        label->adjustSize();
    }
}

QFrame* NewPanelFrame(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setAutoFillBackground(true);
    QPalette white = frame->palette();
    white.setColor(QPalette::Window, Qt::white);
    frame->setPalette(white);
    QFont f = frame->font();
    f.setPointSize(kPageFontPoints);
    frame->setFont(f);
    frame->hide();
    return frame;
}

}  // namespace qvconsole
