#include "console/records/grid/query_dialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include "common/language_table.h"

namespace qvconsole {

namespace {

std::string BuiltInText(int i) {
    return i >= 0 && static_cast<std::size_t>(i) < qv::kBuiltInTexts.size() ? std::string(qv::kBuiltInTexts[i])
                                                                             : std::string();
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Trimmed(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

}  // namespace

TForm3::TForm3(QWidget* parent, std::function<std::string(int)> text) : QDialog(parent) {
    setObjectName(QStringLiteral("TForm3"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    QFont f;
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    f.setPointSize(8);
    f.setBold(true);
    setFont(f);
    setMinimumSize(282, 332);

    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    Label1 = static_cast<QLabel*>(named(new QLabel(this), "Label1"));
    Label2 = static_cast<QLabel*>(named(new QLabel(this), "Label2"));
    CheckBox3 = static_cast<QCheckBox*>(named(new QCheckBox(this), "CheckBox3"));
    CheckBox4 = static_cast<QCheckBox*>(named(new QCheckBox(this), "CheckBox4"));
    Date1 = static_cast<QDateEdit*>(named(new QDateEdit(this), "Date1"));
    Date2 = static_cast<QDateEdit*>(named(new QDateEdit(this), "Date2"));
    Time1 = static_cast<QTimeEdit*>(named(new QTimeEdit(this), "Time1"));
    Time2 = static_cast<QTimeEdit*>(named(new QTimeEdit(this), "Time2"));
    CheckBox1 = static_cast<QCheckBox*>(named(new QCheckBox(this), "CheckBox1"));
    CheckBox2 = static_cast<QCheckBox*>(named(new QCheckBox(this), "CheckBox2"));
    CheckBox5 = static_cast<QCheckBox*>(named(new QCheckBox(this), "CheckBox5"));
    Edit1 = static_cast<QLineEdit*>(named(new QLineEdit(this), "Edit1"));
    Edit2 = static_cast<QLineEdit*>(named(new QLineEdit(this), "Edit2"));
    Edit3 = static_cast<QLineEdit*>(named(new QLineEdit(this), "Edit3"));
    Button1 = static_cast<QPushButton*>(named(new QPushButton(this), "Button1"));
    Button2 = static_cast<QPushButton*>(named(new QPushButton(this), "Button2"));

    for (QDateEdit* d : {Date1, Date2}) {
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setCalendarPopup(true);
        d->setDate(QDate::currentDate());
    }
    for (QTimeEdit* t : {Time1, Time2}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    Time1->setTime(QTime(0, 0, 0));
    Time2->setTime(QTime(23, 59, 59));
    CheckBox3->setChecked(true);
    CheckBox4->setChecked(true);
    for (QLineEdit* e : {Edit1, Edit2, Edit3}) {
        e->setEnabled(false);
    }
    Button1->setDefault(true);

    // The bound switches toggle their pickers; the list switches enable
    // their edit exactly while ticked.
    connect(CheckBox3, &QCheckBox::clicked, this, [this] {
        Date1->setEnabled(!Date1->isEnabled());
        Time1->setEnabled(!Time1->isEnabled());
    });
    connect(CheckBox4, &QCheckBox::clicked, this, [this] {
        Date2->setEnabled(!Date2->isEnabled());
        Time2->setEnabled(!Time2->isEnabled());
    });
    connect(CheckBox1, &QCheckBox::toggled, Edit1, &QWidget::setEnabled);
    connect(CheckBox2, &QCheckBox::toggled, Edit2, &QWidget::setEnabled);
    connect(CheckBox5, &QCheckBox::toggled, Edit3, &QWidget::setEnabled);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setVerticalSpacing(8);
    grid->addWidget(Label1, 0, 0, 1, 2);
    auto* lower = new QHBoxLayout;
    lower->addWidget(CheckBox3);
    lower->addWidget(Date1);
    lower->addWidget(Time1);
    lower->addStretch(1);
    grid->addLayout(lower, 1, 0, 1, 2);
    grid->addWidget(Label2, 2, 0, 1, 2);
    auto* upper = new QHBoxLayout;
    upper->addWidget(CheckBox4);
    upper->addWidget(Date2);
    upper->addWidget(Time2);
    upper->addStretch(1);
    grid->addLayout(upper, 3, 0, 1, 2);
    grid->addWidget(CheckBox1, 4, 0, 1, 2);
    grid->addWidget(Edit1, 5, 0, 1, 2);
    grid->addWidget(CheckBox2, 6, 0, 1, 2);
    grid->addWidget(Edit2, 7, 0, 1, 2);
    grid->addWidget(CheckBox5, 8, 0, 1, 2);
    grid->addWidget(Edit3, 9, 0, 1, 2);
    grid->setRowStretch(10, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    grid->addLayout(buttons, 11, 0, 1, 2);

    setTabOrder(CheckBox3, Date1);
    setTabOrder(Date1, Time1);
    setTabOrder(Time1, CheckBox4);
    setTabOrder(CheckBox4, Date2);
    setTabOrder(Date2, Time2);
    setTabOrder(Time2, CheckBox1);
    setTabOrder(CheckBox1, Edit1);
    setTabOrder(Edit1, CheckBox2);
    setTabOrder(CheckBox2, Edit2);
    setTabOrder(Edit2, CheckBox5);
    setTabOrder(CheckBox5, Edit3);
    setTabOrder(Edit3, Button1);
    setTabOrder(Button1, Button2);

    ApplyTexts(std::move(text));
}

void TForm3::ApplyTexts(std::function<std::string(int)> text) {
    if (!text) text = BuiltInText;
    setWindowTitle(Q(text(116)));
    Label1->setText(Q(text(76)));
    Label2->setText(Q(text(77)));
    CheckBox1->setText(Q(text(78)));
    CheckBox2->setText(Q(text(79)));
    CheckBox5->setText(QStringLiteral("По номерам"));
    Button1->setText(Q(text(80)));
    Button2->setText(Q(text(81)));
    // Controls without a caption of their own are named after their row.
    CheckBox3->setAccessibleName(Q(text(76)));
    CheckBox4->setAccessibleName(Q(text(77)));
    Date1->setAccessibleName(Q(text(76)) + QStringLiteral(" дата"));
    Time1->setAccessibleName(Q(text(76)) + QStringLiteral(" время"));
    Date2->setAccessibleName(Q(text(77)) + QStringLiteral(" дата"));
    Time2->setAccessibleName(Q(text(77)) + QStringLiteral(" время"));
    Edit1->setAccessibleName(Q(text(78)));
    Edit2->setAccessibleName(Q(text(79)));
    Edit3->setAccessibleName(QStringLiteral("По номерам"));
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, CheckBox2, CheckBox5, Button1, Button2, Label1, Label2})
        w->setAccessibleName(w->property("text").toString());
}

void TForm3::SetDates(const QDate& date) {
    Date1->setDate(date);
    Date2->setDate(date);
}

void TForm3::Prepare(const OpenQuery& query) {
    Edit1->setText(Q(query.lines));
    Edit2->setText(Q(query.extensions));
    CheckBox1->setChecked(query.linesOn);
    CheckBox2->setChecked(query.extensionsOn);
    Edit1->setEnabled(CheckBox1->isChecked());
    Edit2->setEnabled(CheckBox2->isChecked());
}

QueryRequest TForm3::Request() const {
    QueryRequest r;
    if (CheckBox3->isChecked()) {
        r.fromDate = Date1->date().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
        r.fromTime = Time1->time().toString(QStringLiteral("HH:mm:ss")).toStdString();
    }
    if (CheckBox4->isChecked()) {
        r.toDate = Date2->date().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
        r.toTime = Time2->time().toString(QStringLiteral("HH:mm:ss")).toStdString();
    }
    r.linesOn = CheckBox1->isChecked();
    r.extensionsOn = CheckBox2->isChecked();
    r.numbersOn = CheckBox5->isChecked();
    r.lines = Trimmed(Edit1);
    r.extensions = Trimmed(Edit2);
    r.numbers = Trimmed(Edit3);
    return r;
}

}  // namespace qvconsole
