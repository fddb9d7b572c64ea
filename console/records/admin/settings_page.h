// SettingsPage: the general settings page `Frame21`, a fixed 712 x 627 frame
// whose controls sit at the places of the console's layout, its save button
// "Сохранить" anchored top right.
//
// Open() fills the page from the console's copy of the general settings
// (general_settings.h) and applies the enabling rules: the billing folder,
// the rule lists, the synchronisation choice, the hidden numbers and the
// logging box are enabled only with number source 1 or 3, the transfer-split
// box only with 3, the rule list the record rule names only with 1 or 3. The
// format boxes start with the source format as item 0 and select the last
// list entry whose tag, bytes per second and channels match the copy's
// format. The side box is rebuilt for the chosen device each time: a ZK
// recorder (ninth character of its name "K") has only "EXT".
//
// Save() (only for the administrator or a user with the settings right)
// sends SaveGeneralSettings (settings_request.h) through RequestSender and,
// once it was written, the page's values become the console's copy (Copy(),
// signal saved). A failed send changes nothing and shows text 145.
//
// The browse buttons open a folder dialog only when the server runs on this
// computer; otherwise they show text 140 and the edit can still be typed in.
// The SQL password edit is masked.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>

#include "console/records/admin/admin_interfaces.h"
#include "console/records/admin/general_settings.h"

namespace qvconsole::admin {

inline constexpr int kSettingsPageWidth = 712;
inline constexpr int kSettingsPageHeight = 627;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(RequestSender& sender, const AdminTexts& texts, AdminPrompts& prompts, QWidget* parent = nullptr);

    // Fills and enables the page from `copy`. `serverIsLocal`: the server runs
    // on this computer; `maySave`: the administrator or the settings right.
    void Open(const ConsoleGeneralSettings& copy, bool serverIsLocal, bool maySave);
    void ApplyLanguage();
    void Save();

    const ConsoleGeneralSettings& Copy() const { return copy_; }
    // The values the page holds now, as a save would send them and keep them.
    ConsoleGeneralSettings PageValues() const;
    // The side chosen in the side box.
    Side ChosenSide() const;

    // Controls, named as on the console's frame.
    QCheckBox *checkBox1, *checkBox2, *checkBox3, *checkBox4, *checkBox5, *checkBox6, *checkBox7;
    QLabel *label1, *label2, *label3, *label4, *label5, *label6, *label7, *label8, *label9, *label13, *label14,
        *label15;
    QComboBox *comboBox1, *comboBox2, *comboBox3, *comboBox4;
    QLineEdit *edit1, *edit2, *edit3, *edit4, *edit5, *edit6, *edit7, *edit8, *edit9;
    QToolButton *speedButton1, *speedButton2, *speedButton3;
    QRadioButton *radioButton1, *radioButton2, *radioButton3, *radioButton4, *radioButton5, *radioButton6;
    QSpinBox *spinEdit1, *spinEdit2, *spinEdit3;
    QGroupBox *cxGroupBox1, *cxGroupBox2;
    QWidget *panel1, *panel3;
    QPushButton* cxButton1;

signals:
    void saved();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void NumberSourceChosen();
    void RecordRuleChosen();
    void DatabaseChosen();
    void SyncDeviceChosen();
    void ShowMinuteSize(int item, bool zm);
    void FitRulePanel();
    void Browse(QLineEdit* edit);
    int SelectedNumberSource() const;

    RequestSender& sender_;
    const AdminTexts& texts_;
    AdminPrompts& prompts_;
    QButtonGroup* sourceGroup_;
    QButtonGroup* ruleGroup_;
    ConsoleGeneralSettings copy_;
    bool serverIsLocal_ = false;
    bool maySave_ = false;
    QLabel* sqlServerLabel_;
    QLabel* sqlUserLabel_;
    QLabel* sqlPasswordLabel_;
};

// "468,75": bytes per second for one minute in kilobytes, two decimals, ",".
QString MinuteKilobytes(int bytesPerSecond);

// Index of the last entry of `list` matching `format` by tag, bytes per
// second and channels, plus one (item 0 is the source format); 0 for none.
int CodecItemIndex(const std::vector<CodecEntry>& list, const qv::audio::WaveFormat& format);

}  // namespace qvconsole::admin
