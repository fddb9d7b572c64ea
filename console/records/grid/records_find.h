// The find dialog of the records grid (`FindDialog1`): a find text, a
// whole-word option and a direction (down by default; there is no
// match-case option, the search is always case-sensitive). "Найти далее"
// asks for one search step in the grid's current column; closing the dialog
// gives the focus back to the grid. The step itself is RecordsView::FindStep.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qvconsole {

class RecordsView;

// The message when a step finds nothing: the language's text 141, a blank
// and the trimmed find text in double quotes.
QString FindFailedText(const std::string& text141, const QString& pattern);

class RecordsFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecordsFindDialog(RecordsView* grid, QWidget* parent = nullptr);

    QLineEdit* FindText;
    QCheckBox* WholeWord;
    QRadioButton* Up;
    QRadioButton* Down;
    QPushButton* FindNext;
    QPushButton* Cancel;

signals:
    // A step found nothing: `pattern` is the trimmed find text.
    void notFound(const QString& pattern);

protected:
    void done(int result) override;

private:
    RecordsView* grid_;
};

}  // namespace qvconsole
