// TForm3: the records query and filter dialog. A lower and an upper bound
// (each with its switch, a date and a time picker) and three optional lists
// (lines, internal numbers, dialled or caller numbers), each with the switch
// that enables its edit. OK gives the QueryRequest the console sends as
// QueryRecords; Cancel sends nothing.
//
// Captions come from the current language's texts (76 to 81, 116); "По
// номерам" is fixed. The numbers list keeps whatever the dialog last held;
// the lines and internal numbers lists and their switches are set from the
// open query each time the dialog is prepared.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "console/records/grid/open_query.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace qvconsole {

class TForm3 : public QDialog {
    Q_OBJECT
public:
    // `text(i)`: the current language's text i (the built-in texts when empty).
    explicit TForm3(QWidget* parent = nullptr, std::function<std::string(int)> text = {});

    // Recaptions the dialog from `text`.
    void ApplyTexts(std::function<std::string(int)> text);
    // Both pickers' dates (the main window's first activation: today).
    void SetDates(const QDate& date);
    // Lines and internal numbers, with their switches, from the open query.
    void Prepare(const OpenQuery& query);
    // What the dialog holds now, as the request would send it.
    QueryRequest Request() const;

    QCheckBox* CheckBox1;  // lines filter on
    QCheckBox* CheckBox2;  // internal numbers filter on
    QCheckBox* CheckBox3;  // lower bound on
    QCheckBox* CheckBox4;  // upper bound on
    QCheckBox* CheckBox5;  // numbers filter on
    QDateEdit* Date1;
    QDateEdit* Date2;
    QTimeEdit* Time1;
    QTimeEdit* Time2;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Button1;  // OK
    QPushButton* Button2;  // Cancel
};

}  // namespace qvconsole
