// The general settings page as a real widget: filled from a settings copy,
// its enabling rules, format boxes and side box, and SaveGeneralSettings
// sent over loopback, compared with a field list written out by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "console/records/admin/settings_page.h"
#include "console/records/admin/settings_request.h"
#include "tests/console/admin/admin_fixture.h"

namespace qvconsole::admin::test {
namespace {

constexpr const char* kZs = "KOLVEN_ZS000123";
constexpr const char* kZk = "KOLVEN_ZK000007";
constexpr const char* kZm = "KOLVEN_ZM000045";

ConsoleGeneralSettings LoginCopy() {
    ConsoleGeneralSettings s;
    s.serviceAutostart = true;
    s.startWithConsole = false;
    s.trayIcon = true;
    s.storageRoot = "/srv/calls";
    s.useDatabase = false;
    s.databaseFolder = "/srv/db";
    s.minLength = 5;
    s.retentionDays = 30;
    s.quotaPercent = 90;
    s.numberSource = 1;
    s.billingFolder = "/srv/tolvamir/";
    s.recordRule = 0;
    s.ruleList1 = "";
    s.ruleList2 = "201;202";
    s.transferSplit = false;
    s.logging = true;
    s.hiddenExtensions = "300";
    s.zmFormat = kZmSourceFormat;
    s.otherFormat = {49, 1, 8000, 1625, 65, 0, {}};
    s.codecList1 = {{{7, 1, 8000, 8000, 1, 8, {}}, "CCITT u-Law (8000 Гц; 8 бит; Моно)"},
                    {{85, 1, 8000, 1000, 1, 0, {}}, "MPEG Layer-3 (8 кбит/с; 8000 Гц; Моно)"}};
    s.codecList2 = {{{1, 1, 8000, 8000, 1, 8, {}}, "PCM (8000 Гц; 8 бит; Моно)"},
                    {{49, 1, 8000, 1625, 65, 0, {}}, "GSM 6.10 (8000 Гц; Моно)"},
                    {{49, 1, 8000, 1625, 65, 0, {}}, "GSM 6.10 (8000 Гц; Моно) 2"},
                    {{85, 2, 8000, 2000, 1, 0, {}}, "MPEG Layer-3 (16 кбит/с; 8000 Гц; Стерео)"}};
    s.syncDevices = {kZs, kZk, kZm};
    s.syncSides = {Side::EXT, Side::CO, Side::CO};
    s.sqlServer = "sqlhost";
    s.sqlWindowsAuth = false;
    s.sqlUser = "sa";
    s.sqlPassword = "pass=word";
    return s;
}

// The request as its table lays it out, field by field.
std::string Golden(std::initializer_list<std::pair<std::string, std::size_t>> fields) {
    std::string out("b\0", 2);
    for (const auto& [text, width] : fields) out += Field(text, width);
    return out;
}

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    std::string SaveAndReceive(std::size_t count) {
        QTest::mouseClick(page.cxButton1, Qt::LeftButton);
        const auto got = server.WaitFor(count);
        return got.size() >= count ? got[count - 1] : std::string();
    }

    CaptureServer server;
    LoopbackSender sender{"127.0.0.1", server.port()};
    BuiltInTexts texts;
    NotingPrompts prompts;
    SettingsPage page{sender, texts, prompts};
};

TEST_F(SettingsPageTest, TheRequestCarriesEveryFieldAsTheTableSays) {
    page.Open(LoginCopy(), true, true);
    // Some changes as an operator makes them, the hidden controls included.
    page.edit3->setText("  /srv/new calls ");
    page.checkBox2->setChecked(true);
    page.edit4->setText("otherhost");
    page.checkBox7->setChecked(true);
    page.spinEdit1->setValue(12);
    page.comboBox2->setCurrentIndex(2);  // MPEG Layer-3 of list 1
    page.comboBox3->setCurrentIndex(0);  // the source format
    const std::string got = SaveAndReceive(1);
    const std::string expected = Golden({
        {"1", 1},                        // 2 start with console
        {"1", 1},                        // 3 tray icon
        {"/srv/new calls", 500},         // 4 storage root, trimmed
        {"0", 1},                        // 5 database in use
        {"/srv/db", 500},                // 6 database folder
        {"12", 10},                      // 7 minimum length
        {"30", 10},                      // 8 retention days
        {"90", 10},                      // 9 quota percent
        {"1", 1},                        // 10 number source: RadioButton2
        {"0", 1},                        // 11 transfer split
        {"1", 1},                        // 12 logging
        {"300", 500},                    // 13 hidden extensions
        {"/srv/tolvamir", 500},          // 14 billing folder without its trailing "/"
        {"0", 1},                        // 15 record rule
        {";", 500},                      // 16 rule list 1, empty
        {"201;202", 500},                // 17 rule list 2
        {"85", 10}, {"1000", 10}, {"1", 10}, {"0", 10}, {"1", 10}, {"8000", 10},  // 18-23
        {"6", 10}, {"16000", 10}, {"2", 10}, {"8", 10}, {"2", 10}, {"8000", 10},  // 24-29 item 0
        {"1", 1},                        // 30 service autostart
        {kZs, 30},                       // 31 synchronisation device
        {"1", 1},                        // 32 its side: EXT
        {"otherhost", 50},               // 33 SQL Server
        {"1", 1},                        // 34 Windows authentication
        {"sa", 50},                      // 35 SQL user
        {"pass=word", 50},               // 36 SQL password
    });
    EXPECT_EQ(got.size(), 2u + 2 * 1 + 500 + 1 + 500 + 30 + 1 + 1 + 1 + 500 + 500 + 1 + 500 + 500 + 120 + 1 + 30 + 1 +
                              50 + 1 + 50 + 50);
    EXPECT_EQ(got, expected);

    // The console's copy follows what was sent; saving again sends the same.
    ConsoleGeneralSettings after = LoginCopy();
    after.startWithConsole = true;
    after.storageRoot = "/srv/new calls";
    after.minLength = 12;
    after.billingFolder = "/srv/tolvamir";
    after.zmFormat = {85, 1, 8000, 1000, 1, 0, {}};
    after.otherFormat = kOtherSourceFormat;
    after.sqlServer = "otherhost";
    after.sqlWindowsAuth = true;
    EXPECT_EQ(page.Copy(), after);
    EXPECT_EQ(SaveAndReceive(2), expected);
    // Opened again, the page shows the saved values.
    page.Open(page.Copy(), true, true);
    EXPECT_EQ(page.edit3->text(), "/srv/new calls");
    EXPECT_EQ(page.comboBox2->currentIndex(), 2);
    EXPECT_EQ(page.comboBox3->currentIndex(), 0);
    EXPECT_EQ(SaveAndReceive(3), expected);
}

TEST_F(SettingsPageTest, ASeparatorEndingTheBillingFolderIsDroppedOnlyWithTheBillingDatabase) {
    struct Case {
        int source;
        const char* folder;
        const char* sent;
    };
    const Case cases[] = {{1, "C:\\Tolvamir\\", "C:\\Tolvamir"}, {1, "/srv/t/ ", "/srv/t"},
                          {3, "/srv/t/", "/srv/t/"},            {0, "C:\\T\\", "C:\\T\\"},
                          {1, "/srv/t", "/srv/t"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ConsoleGeneralSettings copy = LoginCopy();
        copy.numberSource = c.source;
        copy.billingFolder = c.folder;
        page.Open(copy, true, true);
        const std::string got = SaveAndReceive(server.Count() + 1);
        ASSERT_GE(got.size(), 2048u);
        const std::size_t at = 2 + 1 + 1 + 500 + 1 + 500 + 30 + 1 + 1 + 1 + 500;
        EXPECT_EQ(got.substr(at, 500), Field(c.sent, 500));
        EXPECT_EQ(got.substr(2 + 1 + 1 + 500 + 1 + 500 + 30, 1), std::to_string(c.source));
    }
}

TEST_F(SettingsPageTest, ANumberSourceThePageDoesNotKnowSelectsNoneAndSendsZero) {
    ConsoleGeneralSettings copy = LoginCopy();
    copy.numberSource = 7;
    page.Open(copy, true, true);
    for (QRadioButton* b : {page.radioButton1, page.radioButton2, page.radioButton5, page.radioButton6})
        EXPECT_FALSE(b->isChecked());
    const std::string got = SaveAndReceive(1);
    EXPECT_EQ(got.substr(2 + 1 + 1 + 500 + 1 + 500 + 30, 1), "0");
    EXPECT_EQ(page.Copy().numberSource, 0);
}

TEST_F(SettingsPageTest, TheEnablingRulesFollowNumberSourceAndRecordRule) {
    struct Case {
        int source;
        int rule;
        bool sync;  // billing folder, browse, sync device and side, hidden numbers, logging, rule buttons
        bool split;
        bool list1;
        bool list2;
    };
    const Case cases[] = {
        {0, 0, false, false, false, false}, {0, 1, false, false, false, false},
        {1, 0, true, false, true, false},   {1, 1, true, false, false, true},
        {3, 0, true, true, true, false},    {3, 1, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << " rule " << c.rule);
        ConsoleGeneralSettings copy = LoginCopy();
        copy.numberSource = c.source;
        copy.recordRule = c.rule;
        page.Open(copy, true, true);
        for (QWidget* w : std::initializer_list<QWidget*>{page.label6, page.label13, page.label14, page.edit6,
                                                          page.speedButton2, page.radioButton3, page.radioButton4,
                                                          page.comboBox1, page.comboBox4, page.label15, page.edit1,
                                                          page.checkBox5})
            EXPECT_EQ(w->isEnabled(), c.sync) << w->objectName().toStdString();
        EXPECT_EQ(page.checkBox4->isEnabled(), c.split);
        EXPECT_EQ(page.edit7->isEnabled(), c.list1);
        EXPECT_EQ(page.edit8->isEnabled(), c.list2);
        EXPECT_EQ(page.radioButton3->isChecked(), c.rule == 0);
        EXPECT_EQ(page.radioButton4->isChecked(), c.rule == 1);
    }

    // The same rules while the page is open.
    ConsoleGeneralSettings copy = LoginCopy();
    copy.numberSource = 0;
    page.Open(copy, true, true);
    page.radioButton6->click();
    EXPECT_TRUE(page.checkBox4->isEnabled());
    EXPECT_TRUE(page.edit6->isEnabled());
    EXPECT_TRUE(page.edit7->isEnabled());
    EXPECT_FALSE(page.edit8->isEnabled());
    page.radioButton4->click();
    EXPECT_TRUE(page.edit8->isEnabled());
    EXPECT_FALSE(page.edit7->isEnabled());
    page.radioButton2->click();
    EXPECT_FALSE(page.checkBox4->isEnabled());
    EXPECT_TRUE(page.edit8->isEnabled());
    page.radioButton1->click();
    for (QWidget* w : std::initializer_list<QWidget*>{page.edit6, page.speedButton2, page.edit7, page.edit8,
                                                      page.checkBox4, page.checkBox5, page.comboBox4})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The database box enables its (hidden) folder controls.
    EXPECT_FALSE(page.edit2->isEnabled());
    page.checkBox6->click();
    EXPECT_TRUE(page.edit2->isEnabled());
    EXPECT_TRUE(page.speedButton3->isEnabled());
}

TEST_F(SettingsPageTest, TheFormatBoxesSelectTheLastMatchingEntryAndShowTheMinuteSize) {
    ConsoleGeneralSettings copy = LoginCopy();
    page.Open(copy, true, true);
    ASSERT_EQ(page.comboBox3->count(), 5);
    EXPECT_EQ(page.comboBox3->itemText(0), "Исходный G.711 A-low (8 кГц; 8 бит; Стерео)");
    EXPECT_EQ(page.comboBox2->itemText(0), "Исходный PCM (8000 Гц; 8 бит; Моно)");
    EXPECT_EQ(page.comboBox3->currentIndex(), 3) << "the later of two matching entries";
    EXPECT_EQ(page.comboBox2->currentIndex(), 0) << "no entry of list 1 matches";
    // Matching looks at tag, bytes per second and channels only.
    copy.zmFormat = {7, 1, 99, 8000, 99, 99, {}};
    page.Open(copy, true, true);
    EXPECT_EQ(page.comboBox2->currentIndex(), 1);
    EXPECT_TRUE(page.label5->text().isEmpty());

    page.comboBox2->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.label5->text().isEmpty(); }, 5000));
    EXPECT_EQ(page.label5->text(), "Одна минута записи будет занимать 468,75 kb");
    page.comboBox3->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.label5->text().contains("95,21"); }, 5000))
        << page.label5->text().toStdString();
    EXPECT_EQ(MinuteKilobytes(16000), "937,50");
    EXPECT_EQ(MinuteKilobytes(1000), "58,59");
}

TEST_F(SettingsPageTest, AZkRecorderHasOnlyExtAndSendsOne) {
    page.Open(LoginCopy(), true, true);
    ASSERT_EQ(page.comboBox1->count(), 2);
    EXPECT_EQ(page.comboBox1->currentText(), "EXT");
    page.comboBox4->setCurrentIndex(1);
    emit page.comboBox4->activated(1);
    ASSERT_EQ(page.comboBox1->count(), 1);
    EXPECT_EQ(page.comboBox1->itemText(0), "EXT");
    std::string got = SaveAndReceive(1);
    const std::size_t device = got.size() - (50 + 1 + 50 + 50) - 1 - 30;
    EXPECT_EQ(got.substr(device, 31), Field(kZk, 30) + "1");
    EXPECT_EQ(page.Copy().syncSides, (std::vector<Side>{Side::EXT, Side::EXT, Side::CO}));

    // The side items belong to the device shown whenever the page opens.
    page.Open(page.Copy(), true, true);
    EXPECT_EQ(page.comboBox4->currentIndex(), 0);
    ASSERT_EQ(page.comboBox1->count(), 2);
    EXPECT_EQ(page.comboBox1->currentText(), "EXT");
    page.comboBox4->setCurrentIndex(2);
    emit page.comboBox4->activated(2);
    ASSERT_EQ(page.comboBox1->count(), 2);
    EXPECT_EQ(page.comboBox1->currentText(), "CO");
    got = SaveAndReceive(2);
    EXPECT_EQ(got.substr(device, 31), Field(kZm, 30) + "0");
}

TEST_F(SettingsPageTest, TheBrowseButtonsAskForAFolderOnlyWhenTheServerIsLocal) {
    page.Open(LoginCopy(), false, true);
    QTest::mouseClick(page.speedButton1, Qt::LeftButton);
    QTest::mouseClick(page.speedButton2, Qt::LeftButton);
    EXPECT_EQ(prompts.messages, QStringList(2, "Изменение этого параметра невозможно из удалённой версии!"));
    EXPECT_TRUE(prompts.folderAsked.empty());
    EXPECT_EQ(page.edit3->text(), "/srv/calls");
    page.edit3->setText("/typed");  // still typed into
    EXPECT_EQ(page.edit3->text(), "/typed");

    prompts.messages.clear();
    page.Open(LoginCopy(), true, true);
    prompts.chosenFolder = QStringLiteral("/chosen");
    QTest::mouseClick(page.speedButton1, Qt::LeftButton);
    EXPECT_EQ(page.edit3->text(), "/chosen");
    prompts.chosenFolder.reset();
    QTest::mouseClick(page.speedButton2, Qt::LeftButton);
    EXPECT_EQ(page.edit6->text(), "/srv/tolvamir/") << "a cancelled dialog changes nothing";
    EXPECT_EQ(prompts.folderAsked, (std::vector<QString>{"/srv/calls", "/srv/tolvamir/"}));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(SettingsPageTest, WithoutTheRightOrWithAFailedSendNothingChanges) {
    page.Open(LoginCopy(), true, false);
    EXPECT_FALSE(page.cxButton1->isEnabled());
    page.Save();
    EXPECT_TRUE(sender.sent.empty());

    page.Open(LoginCopy(), true, true);
    sender.SetPort(ClosedPort());
    page.edit3->setText("/elsewhere");
    QSignalSpy saved(&page, &SettingsPage::saved);
    page.Save();
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(prompts.messages, QStringList{"Ошибка соединения."});
    EXPECT_EQ(page.Copy(), LoginCopy());
    EXPECT_EQ(saved.count(), 0);
}

TEST_F(SettingsPageTest, TheControlsSitWhereTheFrameHasThemAndTheSqlPasswordIsMasked) {
    page.Open(LoginCopy(), true, true);
    EXPECT_EQ(page.size(), QSize(712, 627));
    struct Case {
        QWidget* w;
        QPoint at;
    };
    const Case cases[] = {{page.checkBox1, {10, 10}},   {page.comboBox2, {12, 101}}, {page.comboBox3, {12, 142}},
                          {page.edit3, {12, 181}},      {page.speedButton1, {309, 180}},
                          {page.radioButton1, {12, 224}}, {page.radioButton6, {12, 240}},
                          {page.radioButton2, {12, 256}}, {page.edit6, {14, 297}}, {page.comboBox4, {126, 329}},
                          {page.comboBox1, {290, 329}}, {page.panel1, {347, 220}}, {page.edit1, {346, 355}},
                          {page.spinEdit1, {14, 401}},  {page.spinEdit3, {14, 477}}, {page.cxButton1, {600, 531}}};
    for (const Case& c : cases) EXPECT_EQ(c.w->pos(), c.at) << c.w->objectName().toStdString();
    EXPECT_EQ(page.cxButton1->text(), "Сохранить");
    EXPECT_EQ(page.edit9->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(page.radioButton5->isVisible());
    EXPECT_FALSE(page.cxGroupBox2->isVisible());
    EXPECT_TRUE(page.cxGroupBox1->isVisible());
}

}  // namespace
}  // namespace qvconsole::admin::test
