#include "console/records/admin/settings_page.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QPointer>

#include "common/text.h"
#include "console/records/admin/form_style.h"
#include "console/records/admin/settings_request.h"

namespace qvconsole::admin {

namespace {

constexpr int kRulePanelWidth = 321;
constexpr int kSmallestCaptionPoints = 6;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Trimmed(const QLineEdit* edit) { return std::string(qv::TrimBlanks(edit->text().toStdString())); }

}  // namespace

QString MinuteKilobytes(int bytesPerSecond) {
    const double kb = static_cast<double>(static_cast<long long>(bytesPerSecond) * 60) / 1024.0;
    return QString::number(kb, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

int CodecItemIndex(const std::vector<CodecEntry>& list, const qv::audio::WaveFormat& format) {
    int item = 0;
    for (std::size_t m = 0; m < list.size(); ++m) {
        const qv::audio::WaveFormat& f = list[m].format;
        if (f.formatTag == format.formatTag && f.avgBytesPerSec == format.avgBytesPerSec && f.channels == format.channels)
            item = static_cast<int>(m) + 1;
    }
    return item;
}

SettingsPage::SettingsPage(RequestSender& sender, const AdminTexts& texts, AdminPrompts& prompts, QWidget* parent)
    : QWidget(parent), sender_(sender), texts_(texts), prompts_(prompts) {
    setObjectName(QStringLiteral("Frame21"));
    setFixedSize(kSettingsPageWidth, kSettingsPageHeight);
    StyleForm(this);

    checkBox1 = Place(new QCheckBox(this), "CheckBox1", 10, 10, 330);
    checkBox2 = Place(new QCheckBox(this), "CheckBox2", 10, 30, 360);
    checkBox3 = Place(new QCheckBox(this), "CheckBox3", 10, 50, 383);
    label7 = Place(new QLabel(this), "Label7", 12, 85);
    comboBox2 = Place(new QComboBox(this), "ComboBox2", 12, 101, 292);
    label9 = Place(new QLabel(this), "Label9", 12, 126);
    comboBox3 = Place(new QComboBox(this), "ComboBox3", 12, 142, 292);
    label3 = Place(new QLabel(this), "Label3", 12, 165);
    edit3 = Place(new QLineEdit(this), "Edit3", 12, 181, 292);
    speedButton1 = Place(new QToolButton(this), "SpeedButton1", 309, 180, 23);

    cxGroupBox1 = Place(new QGroupBox(this), "cxGroupBox1", 347, 98, 290);
    cxGroupBox1->resize(290, 61);
    label5 = Place(new QLabel(cxGroupBox1), "Label5", 10, 28, 270);

    radioButton5 = Place(new QRadioButton(this), "RadioButton5", 12, 208, 300);
    radioButton5->hide();
    radioButton1 = Place(new QRadioButton(this), "RadioButton1", 12, 224, 300);
    radioButton6 = Place(new QRadioButton(this), "RadioButton6", 12, 240, 300);
    radioButton2 = Place(new QRadioButton(this), "RadioButton2", 12, 256, 320);
    sourceGroup_ = new QButtonGroup(this);
    sourceGroup_->addButton(radioButton1, 0);
    sourceGroup_->addButton(radioButton2, 1);
    sourceGroup_->addButton(radioButton5, 2);
    sourceGroup_->addButton(radioButton6, 3);

    label6 = Place(new QLabel(this), "Label6", 14, 279);
    edit6 = Place(new QLineEdit(this), "Edit6", 14, 297, 184);
    speedButton2 = Place(new QToolButton(this), "SpeedButton2", 204, 296, 23);
    checkBox5 = Place(new QCheckBox(this), "CheckBox5", 250, 299, 88);
    label13 = Place(new QLabel(this), "Label13", 14, 333);
    comboBox4 = Place(new QComboBox(this), "ComboBox4", 126, 329, 140);
    label14 = Place(new QLabel(this), "Label14", 272, 333);
    comboBox1 = Place(new QComboBox(this), "ComboBox1", 290, 329, 52);
    checkBox4 = Place(new QCheckBox(this), "CheckBox4", 14, 356, 314);

    panel1 = Place(new QWidget(this), "Panel1", 347, 220);
    panel1->resize(321, 78);
    radioButton3 = Place(new QRadioButton(panel1), "RadioButton3", 0, 6, 321);
    edit7 = Place(new QLineEdit(panel1), "Edit7", 0, 29, 289);
    radioButton4 = Place(new QRadioButton(panel1), "RadioButton4", 0, 55, 321);
    ruleGroup_ = new QButtonGroup(this);
    ruleGroup_->addButton(radioButton3, 0);
    ruleGroup_->addButton(radioButton4, 1);
    panel3 = Place(new QWidget(this), "Panel3", 344, 309);
    edit8 = Place(new QLineEdit(panel3), "Edit8", 3, 0, 289);
    // Panel3 is as wide as its edit (plus one) while that is narrower than Panel1.
    panel3->resize(edit8->width() < panel1->width() ? edit8->width() + 1 + 3 : panel1->width(),
                   edit8->height());

    label15 = Place(new QLabel(this), "Label15", 348, 336);
    edit1 = Place(new QLineEdit(this), "Edit1", 346, 355, 290);
    checkBox6 = Place(new QCheckBox(this), "CheckBox6", 347, 184, 149);
    label2 = Place(new QLabel(this), "Label2", 348, 184);
    edit2 = Place(new QLineEdit(this), "Edit2", 405, 181, 133);
    speedButton3 = Place(new QToolButton(this), "SpeedButton3", 543, 180, 23);
    for (QWidget* w : std::initializer_list<QWidget*>{label2, edit2, speedButton3}) w->hide();

    cxGroupBox2 = Place(new QGroupBox(QStringLiteral("Sql Server"), this), "cxGroupBox2", 347, 5, 302);
    cxGroupBox2->resize(302, 73);
    sqlServerLabel_ = Place(new QLabel(QStringLiteral("SQL Server"), cxGroupBox2), "LabelSqlServer", 6, 20);
    edit4 = Place(new QLineEdit(cxGroupBox2), "Edit4", 80, 16, 120);
    checkBox7 = Place(new QCheckBox(QStringLiteral("Авторизация Windows"), cxGroupBox2), "CheckBox7", 206, 18, 94);
    sqlUserLabel_ = Place(new QLabel(QStringLiteral("Имя"), cxGroupBox2), "LabelSqlUser", 6, 46);
    edit5 = Place(new QLineEdit(cxGroupBox2), "Edit5", 40, 42, 100);
    sqlPasswordLabel_ = Place(new QLabel(QStringLiteral("Пароль"), cxGroupBox2), "LabelSqlPassword", 150, 46);
    edit9 = Place(new QLineEdit(cxGroupBox2), "Edit9", 200, 42, 96);
    edit9->setEchoMode(QLineEdit::Password);
    cxGroupBox2->hide();

    spinEdit1 = Place(new QSpinBox(this), "SpinEdit1", 14, 401, 56);
    spinEdit1->setRange(0, 100000);
    label8 = Place(new QLabel(this), "Label8", 75, 404);
    spinEdit2 = Place(new QSpinBox(this), "SpinEdit2", 14, 440, 56);
    spinEdit2->setRange(0, 1000);
    label1 = Place(new QLabel(this), "Label1", 75, 442);
    spinEdit3 = Place(new QSpinBox(this), "SpinEdit3", 14, 477, 56);
    spinEdit3->setRange(1, 100);
    label4 = Place(new QLabel(this), "Label4", 75, 480);

    cxButton1 = Place(new QPushButton(this), "cxButton1", 600, 531, 99);
    cxButton1->setFlat(true);
    cxButton1->setAutoFillBackground(true);
    QPalette bp = cxButton1->palette();
    bp.setColor(QPalette::Button, kFormLineColour);
    cxButton1->setPalette(bp);
    cxButton1->setStyleSheet(QStringLiteral("QPushButton { background-color: rgb(222, 232, 232); border: none; }"));

    for (QLineEdit* e : {edit1, edit2, edit3, edit6, edit7, edit8}) e->setMaxLength(500);
    for (QLineEdit* e : {edit4, edit5, edit9}) e->setMaxLength(50);
    for (QToolButton* b : {speedButton1, speedButton2, speedButton3}) b->setText(QStringLiteral("..."));

    connect(sourceGroup_, &QButtonGroup::idClicked, this, [this] { NumberSourceChosen(); });
    connect(ruleGroup_, &QButtonGroup::idClicked, this, [this] { RecordRuleChosen(); });
    connect(checkBox6, &QCheckBox::clicked, this, [this] { DatabaseChosen(); });
    connect(comboBox4, &QComboBox::activated, this, [this] { SyncDeviceChosen(); });
    connect(comboBox2, &QComboBox::activated, this, [this](int item) { ShowMinuteSize(item, true); });
    connect(comboBox3, &QComboBox::activated, this, [this](int item) { ShowMinuteSize(item, false); });
    comboBox2->installEventFilter(this);
    comboBox3->installEventFilter(this);
    connect(speedButton1, &QToolButton::clicked, this, [this] { Browse(edit3); });
    connect(speedButton2, &QToolButton::clicked, this, [this] { Browse(edit6); });
    connect(speedButton3, &QToolButton::clicked, this, [this] { Browse(edit2); });
    connect(cxButton1, &QPushButton::clicked, this, &SettingsPage::Save);
    ApplyLanguage();
}

void SettingsPage::ApplyLanguage() {
    const std::pair<QAbstractButton*, int> buttons[] = {
        {checkBox1, 35}, {checkBox2, 36},    {checkBox3, 37},    {radioButton5, 44}, {radioButton1, 43},
        {radioButton6, 45}, {radioButton2, 46}, {checkBox5, 148}, {checkBox4, 53},    {radioButton3, 50},
        {radioButton4, 51}, {checkBox6, 149},   {cxButton1, text::kSave}};
    for (auto [button, number] : buttons) button->setText(texts_.Text(number));
    const std::pair<QLabel*, int> labels[] = {{label7, 38}, {label9, 39},  {label3, 40}, {label6, 49},
                                              {label13, 47}, {label14, 48}, {label15, 52}, {label2, 150},
                                              {label8, 54}, {label1, 55},  {label4, 56}};
    for (auto [label, number] : labels) {
        label->setText(texts_.Text(number));
        label->adjustSize();
    }
    cxGroupBox1->setTitle(texts_.Text(41));
    FitRulePanel();
}

void SettingsPage::FitRulePanel() {
    // The panel grows to its captions' width where this font needs more room
    // than the layout's 321 pixels, up to the frame's edge. A caption that
    // would still not fit is drawn smaller (down to 6 points), its whole text
    // in the tool tip, rather than cut off.
    const int room = kSettingsPageWidth - panel1->x() - 2;
    int width = kRulePanelWidth;
    for (QRadioButton* b : {radioButton3, radioButton4}) {
        QFont font = FormFont();
        b->setFont(font);
        for (int size = font.pointSize() - 1; size >= kSmallestCaptionPoints && b->sizeHint().width() > room; --size) {
            font.setPointSize(size);
            b->setFont(font);
        }
        b->setToolTip(b->sizeHint().width() > room || b->font().pointSize() < FormFont().pointSize() ? b->text()
                                                                                                      : QString());
        width = std::max(width, std::min(room, b->sizeHint().width()));
    }
    panel1->resize(width, panel1->height());
    for (QRadioButton* b : {radioButton3, radioButton4}) b->resize(width, b->sizeHint().height());
}

void SettingsPage::Open(const ConsoleGeneralSettings& copy, bool serverIsLocal, bool maySave) {
    copy_ = copy;
    serverIsLocal_ = serverIsLocal;
    maySave_ = maySave;
    cxButton1->setEnabled(maySave);

    edit4->setText(Q(copy.sqlServer));
    checkBox7->setChecked(copy.sqlWindowsAuth);
    edit5->setText(Q(copy.sqlUser));
    edit9->setText(Q(copy.sqlPassword));
    edit3->setText(Q(copy.storageRoot));
    edit6->setText(Q(copy.billingFolder));
    edit7->setText(Q(copy.ruleList1));
    edit8->setText(Q(copy.ruleList2));
    spinEdit1->setValue(copy.minLength);
    spinEdit2->setValue(copy.retentionDays);
    spinEdit3->setValue(copy.quotaPercent);
    checkBox2->setChecked(copy.startWithConsole);
    checkBox3->setChecked(copy.trayIcon);
    checkBox1->setChecked(copy.serviceAutostart);

    // Another value selects none of the four.
    sourceGroup_->setExclusive(false);
    for (QAbstractButton* b : sourceGroup_->buttons()) b->setChecked(false);
    sourceGroup_->setExclusive(true);
    if (QAbstractButton* b = sourceGroup_->button(copy.numberSource)) b->setChecked(true);

    const bool b = radioButton2->isChecked() || radioButton6->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{label6, label13, label14, edit6, speedButton2, edit7, edit8,
                                                      radioButton3, radioButton4, comboBox1, comboBox4, label15,
                                                      edit1, checkBox5})
        w->setEnabled(b);
    checkBox4->setEnabled(radioButton6->isChecked());

    checkBox4->setChecked(copy.transferSplit);
    checkBox5->setChecked(copy.logging);
    checkBox6->setChecked(copy.useDatabase);
    DatabaseChosen();
    edit2->setText(Q(copy.databaseFolder));
    edit1->setText(Q(copy.hiddenExtensions));

    const bool lists = copy.numberSource == 1 || copy.numberSource == 3;
    (copy.recordRule == 1 ? radioButton4 : radioButton3)->setChecked(true);
    edit7->setEnabled(copy.recordRule != 1 && lists);
    edit8->setEnabled(copy.recordRule == 1 && lists);

    comboBox4->clear();
    for (const std::string& device : copy.syncDevices) comboBox4->addItem(Q(device));
    comboBox4->setCurrentIndex(copy.syncDevices.empty() ? -1 : 0);
    // The side items belong to the device shown, so they are built again here.
    SyncDeviceChosen();

    comboBox2->clear();
    comboBox2->addItem(QStringLiteral("Исходный PCM (8000 Гц; 8 бит; Моно)"));
    for (const CodecEntry& e : copy.codecList1) comboBox2->addItem(Q(e.name));
    comboBox3->clear();
    comboBox3->addItem(QStringLiteral("Исходный G.711 A-low (8 кГц; 8 бит; Стерео)"));
    for (const CodecEntry& e : copy.codecList2) comboBox3->addItem(Q(e.name));
    comboBox2->setCurrentIndex(CodecItemIndex(copy.codecList1, copy.zmFormat));
    comboBox3->setCurrentIndex(CodecItemIndex(copy.codecList2, copy.otherFormat));

    label5->clear();
}

void SettingsPage::NumberSourceChosen() {
    const bool lists = radioButton2->isChecked() || radioButton6->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{edit6, speedButton2, label6, label13, label14, radioButton3,
                                                      radioButton4, comboBox1, comboBox4, label15, edit1, checkBox5})
        w->setEnabled(lists);
    if (lists) {
        RecordRuleChosen();
    } else {
        edit7->setEnabled(false);
        edit8->setEnabled(false);
    }
    checkBox4->setEnabled(radioButton6->isChecked());
}

void SettingsPage::RecordRuleChosen() {
    // Only reached by a click, which needs the buttons enabled (source 1 or 3).
    edit7->setEnabled(radioButton3->isChecked());
    edit8->setEnabled(radioButton4->isChecked());
}

void SettingsPage::DatabaseChosen() {
    for (QWidget* w : std::initializer_list<QWidget*>{label2, edit2, speedButton3}) w->setEnabled(checkBox6->isChecked());
}

void SettingsPage::SyncDeviceChosen() {
    const int device = comboBox4->currentIndex();
    comboBox1->clear();
    if (device >= 0 && static_cast<std::size_t>(device) < copy_.syncDevices.size() &&
        copy_.syncDevices[static_cast<std::size_t>(device)].size() > 8 &&
        copy_.syncDevices[static_cast<std::size_t>(device)][8] == 'K') {
        // A ZK recorder synchronises by its extensions only.
        comboBox1->addItem(QStringLiteral("EXT"), static_cast<int>(Side::EXT));
        comboBox1->setCurrentIndex(0);
        return;
    }
    comboBox1->addItem(QStringLiteral("CO"), static_cast<int>(Side::CO));
    comboBox1->addItem(QStringLiteral("EXT"), static_cast<int>(Side::EXT));
    const bool known = device >= 0 && static_cast<std::size_t>(device) < copy_.syncSides.size();
    comboBox1->setCurrentIndex(known ? static_cast<int>(copy_.syncSides[static_cast<std::size_t>(device)]) : 0);
}

Side SettingsPage::ChosenSide() const {
    return comboBox1->currentData().toInt() == static_cast<int>(Side::EXT) ? Side::EXT : Side::CO;
}

void SettingsPage::ShowMinuteSize(int item, bool zm) {
    const std::vector<CodecEntry>& list = zm ? copy_.codecList1 : copy_.codecList2;
    int bytesPerSecond = zm ? 8000 : 16000;
    if (item > 0 && static_cast<std::size_t>(item) <= list.size())
        bytesPerSecond = list[static_cast<std::size_t>(item) - 1].format.avgBytesPerSec;
    label5->setText(texts_.Text(text::kMinuteSize) + QLatin1Char(' ') + MinuteKilobytes(bytesPerSecond) +
                    QStringLiteral(" kb"));
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == comboBox2) ShowMinuteSize(comboBox2->currentIndex(), true);
        if (watched == comboBox3) ShowMinuteSize(comboBox3->currentIndex(), false);
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsPage::Browse(QLineEdit* edit) {
    if (!serverIsLocal_) {
        prompts_.ShowMessage(this, texts_.Text(text::kRemoteFolder));
        return;
    }
    if (auto folder = prompts_.ChooseFolder(this, edit->text())) edit->setText(*folder);
}

int SettingsPage::SelectedNumberSource() const { return sourceGroup_->checkedId(); }

ConsoleGeneralSettings SettingsPage::PageValues() const {
    ConsoleGeneralSettings s = copy_;
    const int device = comboBox4->currentIndex();
    if (device >= 0 && static_cast<std::size_t>(device) < s.syncSides.size())
        s.syncSides[static_cast<std::size_t>(device)] = ChosenSide();
    auto format = [](const QComboBox* box, const std::vector<CodecEntry>& list, qv::audio::WaveFormat source) {
        const int item = box->currentIndex();
        return item > 0 && static_cast<std::size_t>(item) <= list.size() ? list[static_cast<std::size_t>(item) - 1].format
                                                                          : source;
    };
    s.zmFormat = format(comboBox2, copy_.codecList1, kZmSourceFormat);
    s.otherFormat = format(comboBox3, copy_.codecList2, kOtherSourceFormat);
    s.storageRoot = Trimmed(edit3);
    s.retentionDays = spinEdit2->value();
    s.quotaPercent = spinEdit3->value();
    s.ruleList2 = Trimmed(edit8);
    s.ruleList1 = Trimmed(edit7);
    s.transferSplit = checkBox4->isChecked();
    s.logging = checkBox5->isChecked();
    s.hiddenExtensions = Trimmed(edit1);
    s.useDatabase = checkBox6->isChecked();
    s.databaseFolder = Trimmed(edit2);
    s.sqlServer = edit4->text().toStdString();
    s.sqlWindowsAuth = checkBox7->isChecked();
    s.sqlUser = edit5->text().toStdString();
    s.sqlPassword = edit9->text().toStdString();
    s.recordRule = radioButton4->isChecked() ? 1 : 0;
    s.minLength = spinEdit1->value();
    // No choice (a value the page does not know) is sent as 0, which the
    // server then holds.
    const int source = SelectedNumberSource();
    s.numberSource = source >= 0 ? source : 0;
    // The billing folder as the server will hold it.
    s.billingFolder = BillingFolderField(Trimmed(edit6), source >= 0 ? source : 0);
    s.serviceAutostart = checkBox1->isChecked();
    s.startWithConsole = checkBox2->isChecked();
    s.trayIcon = checkBox3->isChecked();
    return s;
}

void SettingsPage::Save() {
    if (!maySave_) return;
    const ConsoleGeneralSettings values = PageValues();
    const std::string request = SaveGeneralSettingsRequest(values, comboBox4->currentText().toStdString(), ChosenSide());
    sender_.Send(request, [this, self = QPointer(this), values](bool written) {
        if (!self) return;
        if (!written) {
            prompts_.ShowMessage(this, texts_.Text(text::kConnectionError));
            return;
        }
        copy_ = values;
        emit saved();
    });
}

void SettingsPage::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The four frames around the page's sections. Their lines run on to the
    // page's right edge, so the right column's controls sit inside the same
    // sections as the left column's.
    QPainter painter(this);
    painter.setPen(QPen(kFormLineColour, 2));
    const int right = width() - 1;
    painter.drawLine(0, 4, right, 4);
    painter.drawLine(0, 83, right, 83);
    painter.drawLine(1, 3, 1, 84);
    const QRect boxes[] = {{0, 84, 461, 125}, {0, 209, 461, 183}, {0, 391, 461, 126}};
    for (const QRect& r : boxes) {
        painter.drawLine(r.left() + 1, r.top(), r.left() + 1, r.bottom());
        painter.drawLine(r.left(), r.top() + r.height() - 1, right, r.top() + r.height() - 1);
    }
}

}  // namespace qvconsole::admin
