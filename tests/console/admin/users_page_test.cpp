// The users page as real widgets: the grid, its popup menu and the two
// dialogs, sending over loopback to a listener that keeps the bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "console/records/admin/user_requests.h"
#include "console/records/admin/users_page.h"
#include "tests/console/admin/admin_fixture.h"

namespace qvconsole::admin::test {
namespace {

using namespace std::chrono_literals;

AdminUser Make(std::string name, bool active, bool listening, bool settings, bool deletion,
               std::string allowed = "", std::string description = "") {
    AdminUser u;
    u.name = std::move(name);
    u.active = active;
    u.listening = listening;
    u.settings = settings;
    u.deletion = deletion;
    u.allowedNumbers = std::move(allowed);
    u.description = std::move(description);
    return u;
}

std::vector<AdminUser> LoginUsers() {
    return {Make("admin", true, true, true, true, "", "Администратор"),
            Make("operator", true, false, true, false, "101-103", "Смена 1"),
            Make("plain", false, true, false, true, "", "")};
}

class RecordingRenewal : public LoginRenewal {
public:
    void LogInAgain(const std::string& name, const std::string& password, std::function<void(bool)> done) override {
        calls.emplace_back(name, password);
        done(accept);
    }
    std::vector<std::pair<std::string, std::string>> calls;
    bool accept = true;
};

// English texts for the rights cells, to see a language change.
class SwitchableTexts : public AdminTexts {
public:
    QString Text(int number) const override {
        if (english && number == 118) return QStringLiteral("Active");
        if (english && number == 119) return QStringLiteral("Inactive");
        if (english && number == 58) return QStringLiteral("NAME");
        return builtIn.Text(number);
    }
    bool english = false;
    BuiltInTexts builtIn;
};

class UsersPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        page.resize(700, 400);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    void LoadAs(const std::string& user, const std::string& password = "admin pw") {
        page.Load(LoginUsers(), user, password);
    }
    void Select(int row) { page.view()->setCurrentIndex(page.model()->index(row, 0)); }
    QString CellText(int row, int column) const {
        return page.model()->data(page.model()->index(row, column)).toString();
    }
    // Requests sent so far, after waiting for `count` of them.
    std::vector<std::string> Received(std::size_t count) { return server.WaitFor(count); }

    CaptureServer server;
    LoopbackSender sender{"127.0.0.1", server.port()};
    SwitchableTexts texts;
    NotingPrompts prompts;
    RecordingRenewal renewal;
    UsersPage page{sender, texts, prompts, &renewal};
};

TEST_F(UsersPageTest, TheGridShowsTheLoginUsersWithTheFirstRowWithoutRights) {
    LoadAs("admin");
    ASSERT_EQ(page.model()->rowCount(), 3);
    const QStringList headers = {"ИМЯ", "СТАТУС", "ON-LINE", "РАЗРЕШЁННЫЕ ЛИНИИ", "ИЗМЕНЕНИЕ НАСТРОЕК",
                                 "УДАЛЕНИЕ ЗАПИСЕЙ", "ОПИСАНИЕ"};
    for (int c = 0; c < kUserColumnCount; ++c) {
        EXPECT_EQ(page.model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
        EXPECT_GE(page.view()->columnWidth(c), kUserColumnWidths[c]);
    }
    EXPECT_EQ(CellText(0, 0), "admin");
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(CellText(0, c), "") << c;
    EXPECT_EQ(CellText(0, 6), "Администратор");
    const QStringList operatorRow = {"operator", "Активен", "Нет", "101-103", "Да", "Нет", "Смена 1"};
    const QStringList plainRow = {"plain", "Не активен", "Да", "", "Нет", "Да", ""};
    for (int c = 0; c < kUserColumnCount; ++c) {
        EXPECT_EQ(CellText(1, c), operatorRow[c]);
        EXPECT_EQ(CellText(2, c), plainRow[c]);
    }
    EXPECT_TRUE(page.IsAdministrator());

    // A language change writes the rights texts again.
    texts.english = true;
    page.ApplyLanguage();
    EXPECT_EQ(CellText(1, 1), "Active");
    EXPECT_EQ(CellText(2, 1), "Inactive");
    EXPECT_EQ(CellText(0, 1), "");
    EXPECT_EQ(page.model()->headerData(0, Qt::Horizontal).toString(), "NAME");
}

TEST_F(UsersPageTest, TheAdministratorAddsAUserWhoseRowAppearsOnceTheRequestWasWritten) {
    LoadAs("admin");
    page.AddUser();
    UserParamDialog& d = *page.userDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == d.nameEdit; }, 5000));
    EXPECT_TRUE(d.passwordEdit->isEnabled());
    EXPECT_EQ(d.passwordEdit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d.changePasswordButton->isEnabled());
    d.nameEdit->insert(QStringLiteral(" Иван "));
    d.passwordEdit->insert(QStringLiteral("секрет "));
    d.activeBox->setChecked(true);
    d.settingsBox->setChecked(true);
    QTest::keyClicks(d.allowedEdit, "101;104");
    d.descriptionEdit->insert(QStringLiteral("Бухгалтерия"));
    QTest::mouseClick(d.okButton, Qt::LeftButton);

    const auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string("f\0", 2) + Field(Cp("Иван"), 100) + Field(Cp("секрет"), 100) + "1010" +
                          Field("101;104", 500) + Field(Cp("Бухгалтерия"), 100));
    EXPECT_FALSE(d.isVisible());
    ASSERT_EQ(page.model()->rowCount(), 4);
    const QStringList row = {"Иван", "Активен", "Нет", "101;104", "Да", "Нет", "Бухгалтерия"};
    for (int c = 0; c < kUserColumnCount; ++c) EXPECT_EQ(CellText(3, c), row[c]);
    EXPECT_EQ(page.Users()[3].password, std::optional<std::string>("секрет"));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join("|").toStdString();
}

TEST_F(UsersPageTest, TheDialogsTabOrderFollowsTheFormFromTheNameEdit) {
    LoadAs("admin");
    Select(1);
    page.ChangeCurrentUser();
    UserParamDialog& d = *page.userDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // The password edit is disabled while changing, so Tab passes it.
    const std::vector<QWidget*> expected = {d.nameEdit,   d.changePasswordButton, d.activeBox,
                                            d.listeningBox, d.settingsBox,        d.deletionBox,
                                            d.allowedEdit,  d.descriptionEdit,    d.okButton,
                                            d.cancelButton};
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == d.nameEdit; }, 5000));
    for (std::size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i]) << "step " << i;
    }
    d.reject();
}

TEST_F(UsersPageTest, NamesThatExistOrAreEmptyAreRefusedAndNothingIsSent) {
    LoadAs("admin");
    struct Case {
        bool adding;
        int row;
        const char* name;
        int text;
    };
    const Case cases[] = {
        {true, 0, "admin", text::kNameExists},      // adding: the current row counts too
        {true, 1, " plain ", text::kNameExists},    // any row, trimmed
        {true, 1, "   ", text::kEnterName},
        {false, 1, "plain", text::kNameExists},     // renaming onto another row's name
        {false, 2, "admin", text::kNameExists},
        {false, 2, "", text::kEnterName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        Select(c.row);
        c.adding ? page.AddUser() : page.ChangeCurrentUser();
        page.userDialog()->nameEdit->setText(QString::fromUtf8(c.name));
        QTest::mouseClick(page.userDialog()->okButton, Qt::LeftButton);
        EXPECT_EQ(prompts.messages, QStringList{texts.Text(c.text)});
        EXPECT_TRUE(page.userDialog()->isVisible()) << "the dialog stays for a correction";
        page.userDialog()->reject();
    }
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_EQ(page.model()->rowCount(), 3);

    // Keeping one's own name is allowed.
    Select(1);
    page.ChangeCurrentUser();
    page.userDialog()->deletionBox->setChecked(true);
    QTest::mouseClick(page.userDialog()->okButton, Qt::LeftButton);
    const auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string("h\0", 2) + Field("operator", 100) + Field("operator", 100) + "1011" +
                          Field("101-103", 500) + Field(Cp("Смена 1"), 100));
    EXPECT_EQ(CellText(1, 5), "Да");
    EXPECT_TRUE(page.Users()[1].deletion);
}

TEST_F(UsersPageTest, RowOneIsNeverDeletedAndKeepsItsRightsTickedAndDisabled) {
    LoadAs("admin");
    Select(0);
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(10, 10), page.view()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(page.view(), &key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.menu()->isVisible(); }, 5000)) << "the context-menu key opens it";
    EXPECT_TRUE(page.addAction()->isEnabled());
    EXPECT_TRUE(page.changeAction()->isEnabled());
    EXPECT_FALSE(page.deleteAction()->isEnabled());
    page.menu()->hide();
    page.DeleteCurrentUser();
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_EQ(page.model()->rowCount(), 3);

    page.ChangeCurrentUser();
    UserParamDialog& d = *page.userDialog();
    for (QCheckBox* box : {d.activeBox, d.listeningBox, d.settingsBox, d.deletionBox}) {
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
    }
    EXPECT_TRUE(d.allowedEdit->text().isEmpty());
    EXPECT_FALSE(d.allowedEdit->isEnabled());
    d.reject();

    // Another row is deleted: g, and the rows below move up.
    Select(1);
    QContextMenuEvent key2(QContextMenuEvent::Keyboard, QPoint(10, 30), page.view()->mapToGlobal(QPoint(10, 30)));
    QApplication::sendEvent(page.view(), &key2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.menu()->isVisible(); }, 5000));
    EXPECT_TRUE(page.deleteAction()->isEnabled());
    page.menu()->hide();
    page.deleteAction()->trigger();
    const auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string("g\0", 2) + Field("operator", 100));
    ASSERT_EQ(page.model()->rowCount(), 2);
    EXPECT_EQ(CellText(1, 0), "plain");
}

TEST_F(UsersPageTest, ASecondPasswordChangeNeedsTheFirstNewPassword) {
    LoadAs("admin");
    Select(2);
    page.ChangeCurrentUser();
    UserParamDialog& d = *page.userDialog();
    ASSERT_TRUE(d.changePasswordButton->isEnabled());
    QTest::mouseClick(d.changePasswordButton, Qt::LeftButton);
    PasswordDialog& p = *page.passwordDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    for (QLineEdit* e : {p.oldEdit, p.newEdit, p.confirmEdit}) EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    // Nobody typed plain's password here: the administrator sets one without it.
    EXPECT_FALSE(p.oldEdit->isEnabled());
    p.newEdit->setText(" первый ");
    p.confirmEdit->setText("другой");
    QTest::mouseClick(p.okButton, Qt::LeftButton);
    EXPECT_EQ(prompts.messages, QStringList{texts.Text(text::kPasswordNotConfirmed)});
    EXPECT_TRUE(sender.sent.empty());
    p.confirmEdit->setText("первый");
    QTest::mouseClick(p.okButton, Qt::LeftButton);
    auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string("e\0", 2) + Field("plain", 100) + Field(Cp("первый"), 100));
    EXPECT_FALSE(p.isVisible());

    // The second change: the old password is now known and checked; the
    // edits kept their text.
    prompts.messages.clear();
    QTest::mouseClick(d.changePasswordButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    EXPECT_TRUE(p.oldEdit->isEnabled());
    EXPECT_EQ(p.newEdit->text(), " первый ");
    p.oldEdit->setText("старый");
    p.newEdit->setText("второй");
    p.confirmEdit->setText("второй");
    QTest::mouseClick(p.okButton, Qt::LeftButton);
    EXPECT_EQ(prompts.messages, QStringList{texts.Text(text::kWrongOldPassword)});
    p.oldEdit->setText("первый ");
    QTest::mouseClick(p.okButton, Qt::LeftButton);
    got = Received(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], std::string("e\0", 2) + Field("plain", 100) + Field(Cp("второй"), 100));
    EXPECT_EQ(page.Users()[2].password, std::optional<std::string>("второй"));
    d.reject();
}

TEST_F(UsersPageTest, TheOwnPasswordTypedAtLoginIsTheOldPasswordToGive) {
    LoadAs("admin", " admin pw ");
    Select(0);
    page.ChangeCurrentUser();
    page.OpenPasswordDialog();
    PasswordDialog& p = *page.passwordDialog();
    EXPECT_TRUE(p.oldEdit->isEnabled());
    p.oldEdit->setText("admin");
    p.newEdit->setText("x");
    p.confirmEdit->setText("x");
    page.SavePassword();
    EXPECT_EQ(prompts.messages, QStringList{texts.Text(text::kWrongOldPassword)});
    p.oldEdit->setText("admin pw");
    page.SavePassword();
    EXPECT_EQ(Received(1).size(), 1u);
    page.userDialog()->reject();
}

TEST_F(UsersPageTest, AUserWhoIsNotTheAdministratorSendsNothing) {
    LoadAs("operator", "op");
    EXPECT_FALSE(page.IsAdministrator());
    Select(2);
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(10, 50), page.view()->mapToGlobal(QPoint(10, 50)));
    QApplication::sendEvent(page.view(), &key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.menu()->isVisible(); }, 5000));
    for (QAction* a : {page.addAction(), page.deleteAction(), page.changeAction()}) EXPECT_FALSE(a->isEnabled());
    page.menu()->hide();
    page.AddUser();
    page.ChangeCurrentUser();
    page.DeleteCurrentUser();
    QTest::mouseDClick(page.view()->viewport(), Qt::LeftButton, {},
                       page.view()->visualRect(page.model()->index(2, 0)).center());
    page.SaveUser();
    page.SavePassword();
    QTest::qWait(200);
    EXPECT_FALSE(page.userDialog()->isVisible());
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_EQ(server.Count(), 0u);
    EXPECT_EQ(page.model()->rowCount(), 3);
}

TEST_F(UsersPageTest, AFailedSendChangesNothingAndShowsTheConnectionError) {
    LoadAs("admin");
    sender.SetPort(ClosedPort());
    const std::vector<AdminUser> before = page.Users();
    page.AddUser();
    page.userDialog()->nameEdit->setText("new");
    page.SaveUser();
    Select(1);
    page.ChangeCurrentUser();
    page.userDialog()->nameEdit->setText("renamed");
    page.SaveUser();
    Select(2);
    page.DeleteCurrentUser();
    page.ChangeCurrentUser();
    page.OpenPasswordDialog();
    page.passwordDialog()->newEdit->setText("n");
    page.passwordDialog()->confirmEdit->setText("n");
    page.SavePassword();
    EXPECT_EQ(sender.sent.size(), 4u);
    EXPECT_EQ(prompts.messages, QStringList(4, texts.Text(text::kConnectionError)));
    EXPECT_EQ(page.Users(), before);
    EXPECT_EQ(CellText(1, 0), "operator");
}

TEST_F(UsersPageTest, ALongerStoredDescriptionIsShownWholeAndItsSaveRefusedUntilItFits) {
    std::vector<AdminUser> users = LoginUsers();
    const QString longText = QString(120, QChar(0x0436));  // 120 × "ж"
    users[1].description = longText.toStdString();
    page.Load(users, "admin", "admin pw");
    Select(1);
    page.ChangeCurrentUser();
    UserParamDialog& d = *page.userDialog();
    EXPECT_EQ(d.descriptionEdit->text(), longText);
    page.SaveUser();
    EXPECT_EQ(prompts.messages, QStringList{texts.Text(text::kDescriptionTooLong)});
    EXPECT_TRUE(sender.sent.empty());
    d.descriptionEdit->setText(longText.left(100));
    page.SaveUser();
    const auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(2 + 100 + 100 + 4 + 500), Field(Cp(longText.left(100).toStdString()), 100));
    // A new description takes at most 100 characters.
    page.AddUser();
    QTest::keyClicks(d.descriptionEdit, QString(110, QLatin1Char('d')));
    EXPECT_EQ(d.descriptionEdit->text().size(), 100);
    d.reject();
}

TEST_F(UsersPageTest, RenamingTheLoggedInAdministratorLogsInAgainUnderTheNewName) {
    LoadAs("admin", "admin pw ");
    Select(0);
    page.ChangeCurrentUser();
    page.userDialog()->nameEdit->setText(" chief ");
    page.userDialog()->descriptionEdit->setText("Начальник");
    page.SaveUser();
    const auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string("h\0", 2) + Field("admin", 100) + Field("chief", 100) + "1111" + Field("", 500) +
                          Field(Cp("Начальник"), 100));
    ASSERT_EQ(renewal.calls.size(), 1u);
    EXPECT_EQ(renewal.calls[0], std::make_pair(std::string("chief"), std::string("admin pw")));
    EXPECT_EQ(page.LoggedInUser(), "chief");
    EXPECT_TRUE(page.IsAdministrator());
    // Row 1 follows its change: name and description.
    EXPECT_EQ(CellText(0, 0), "chief");
    EXPECT_EQ(CellText(0, 6), "Начальник");
    EXPECT_TRUE(prompts.messages.isEmpty());

    // Renaming another user does not log in again; a refused login shows 144.
    Select(1);
    page.ChangeCurrentUser();
    page.userDialog()->nameEdit->setText("op2");
    page.SaveUser();
    EXPECT_EQ(renewal.calls.size(), 1u);
    renewal.accept = false;
    Select(0);
    page.ChangeCurrentUser();
    page.userDialog()->nameEdit->setText("boss");
    page.SaveUser();
    ASSERT_EQ(renewal.calls.size(), 2u);
    EXPECT_EQ(prompts.messages, QStringList{texts.Text(text::kLoginRefused)});
}

TEST_F(UsersPageTest, TheWheelMovesTenRowsANotchAndNeverAboveRowOne) {
    std::vector<AdminUser> users = LoginUsers();
    for (int i = 0; i < 60; ++i) users.push_back(Make("user" + std::to_string(i), true, false, false, false));
    page.Load(users, "admin", "pw");
    QApplication::processEvents();
    QScrollBar* bar = page.view()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 20);
    auto wheel = [&](int delta) {
        const QPointF at(50, 50);
        QWheelEvent e(at, page.view()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page.view()->viewport(), &e);
    };
    wheel(-120);
    EXPECT_EQ(bar->value(), 10);
    wheel(-240);
    EXPECT_EQ(bar->value(), 30);
    wheel(120);
    EXPECT_EQ(bar->value(), 20);
    wheel(3 * 120);
    EXPECT_EQ(bar->value(), 0);
}

}  // namespace
}  // namespace qvconsole::admin::test

namespace qvconsole::admin::test {
namespace {

// A queue that answers later, as the console's ordered request queue does.
class DeferredSender : public RequestSender {
public:
    void Send(std::string request, std::function<void(bool)> written) override {
        pending.emplace_back(std::move(request), std::move(written));
    }
    std::vector<std::pair<std::string, std::function<void(bool)>>> pending;
};

TEST(UsersPageQueue, TheGridChangesWhenTheRequestWasWrittenAndNotBefore) {
    DeferredSender sender;
    BuiltInTexts texts;
    NotingPrompts prompts;
    auto page = std::make_unique<UsersPage>(sender, texts, prompts, nullptr);
    page->Load(LoginUsers(), "admin", "pw");
    page->AddUser();
    page->userDialog()->nameEdit->setText("new");
    page->SaveUser();
    page->view()->setCurrentIndex(page->model()->index(2, 0));
    page->DeleteCurrentUser();
    ASSERT_EQ(sender.pending.size(), 2u);
    EXPECT_EQ(sender.pending[0].first.substr(0, 2), std::string("f\0", 2));
    EXPECT_EQ(page->model()->rowCount(), 3) << "nothing changes while the request waits";
    sender.pending[0].second(true);
    EXPECT_EQ(page->model()->rowCount(), 4);
    EXPECT_EQ(page->Users()[3].name, "new");
    sender.pending[1].second(true);
    ASSERT_EQ(page->model()->rowCount(), 3);
    EXPECT_EQ(page->Users()[2].name, "new");

    // A page that is gone when the queue answers is left alone.
    page->view()->setCurrentIndex(page->model()->index(1, 0));
    page->DeleteCurrentUser();
    ASSERT_EQ(sender.pending.size(), 3u);
    page.reset();
    sender.pending[2].second(false);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

}  // namespace
}  // namespace qvconsole::admin::test
