// Pictures of the pages and dialogs (QWidget::grab to PNG under the build
// tree's screenshots/admin), to be looked at; run under xvfb-run with
// QT_QPA_PLATFORM=xcb for real windows. Each picture must show the widget
// whole and not blank.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "console/records/admin/settings_page.h"
#include "console/records/admin/users_page.h"
#include "tests/console/admin/admin_fixture.h"

namespace qvconsole::admin::test {
namespace {

// Distinct colours in the picture: a blank grab has one.
int Colours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

void Shoot(QWidget& widget, const std::string& name) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(50);
    const QImage image = widget.grab().toImage();
    EXPECT_EQ(image.size(), widget.size() * widget.devicePixelRatio());
    EXPECT_GT(Colours(image), 4) << name;
    EXPECT_TRUE(image.save(QString::fromStdString(ScreenshotPath(name))));
}

class Screenshots : public ::testing::Test {
protected:
    CaptureServer server;
    LoopbackSender sender{"127.0.0.1", server.port()};
    BuiltInTexts texts;
    NotingPrompts prompts;
};

TEST_F(Screenshots, UsersPageAndItsDialogs) {
    UsersPage page(sender, texts, prompts, nullptr);
    std::vector<AdminUser> users = {{"admin", std::nullopt, true, true, true, true, "", "Администратор"},
                                    {"operator", std::nullopt, true, false, true, false, "101-103", "Смена 1"},
                                    {"Иван", std::nullopt, false, true, false, true, "", "Бухгалтерия"}};
    page.Load(users, "admin", "pw");
    page.resize(712, 300);
    page.show();
    Shoot(page, "users_page");

    page.view()->setCurrentIndex(page.model()->index(1, 0));
    page.ChangeCurrentUser();
    Shoot(*page.userDialog(), "user_dialog");
    page.OpenPasswordDialog();
    Shoot(*page.passwordDialog(), "password_dialog");
    page.passwordDialog()->reject();
    page.userDialog()->reject();
}

TEST_F(Screenshots, SettingsPageForEachNumberSource) {
    for (int source : {0, 1, 2, 3}) {
        SCOPED_TRACE(source);
        SettingsPage page(sender, texts, prompts);
        ConsoleGeneralSettings s;
        s.storageRoot = "/srv/calls";
        s.numberSource = source;
        s.billingFolder = "/srv/tolvamir";
        s.ruleList2 = "201;202";
        s.hiddenExtensions = "300";
        s.codecList1 = {{{7, 1, 8000, 8000, 1, 8, {}}, "CCITT u-Law (8000 Гц; 8 бит; Моно)"}};
        s.codecList2 = {{{49, 1, 8000, 1625, 65, 0, {}}, "GSM 6.10 (8000 Гц; Моно)"}};
        s.otherFormat = {49, 1, 8000, 1625, 65, 0, {}};
        s.syncDevices = {"KOLVEN_ZS000123", "KOLVEN_ZK000007"};
        s.syncSides = {Side::EXT, Side::CO};
        page.Open(s, true, true);
        page.show();
        page.comboBox3->setFocus();
        Shoot(page, "settings_page_source" + std::to_string(source));
    }
}

}  // namespace
}  // namespace qvconsole::admin::test
