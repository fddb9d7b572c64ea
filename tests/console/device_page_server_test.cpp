// The device page's removal and search against the real QVHttp on a
// throwaway installation (no capture service): two ZS recorders, the first
// unplugged. Removing it blanks its DeviceId and its 30 names in its slot
// record, and the second block moves up 600 px with its rows; the search
// leaves the search control file for the capture service and the progress
// window hides by itself after about ten seconds.
#include <QtTest>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "common/device_slot_file.h"
#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "console/records/menu_link.h"
#include "console/records/progress_window.h"
#include "tests/console/support/user_home.h"
#include "tests/console/support/visible_message.h"
#include "tests/console/support/zs_installation.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

using namespace qvconsole;
using qvconsole::test::VisibleMessage;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUnplugged = "KOLVEN_ZS100300";
constexpr const char* kSecond = "KOLVEN_ZS100301";
constexpr const char* kPassword = "right pw";

}  // namespace

class DevicePageServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qv::test::InstallRoot> root_;
    qv::test::ChildProcess server_;
    QTemporaryDir configHome_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<MainWindow> window_;

    std::string HttpLog() const { return qv::test::ReadFileBytes(root_->HttpFolder() / "QVHttp.log"); }
    LineTablePage& Page() { return static_cast<LineTablePage&>(window_->devicePage()); }
    QWidget* Control(char32_t letter, const std::string& id) {
        return Page().content()->findChild<QWidget*>(QString::fromUcs4(&letter, 1) + QString::fromStdString(id));
    }
    std::string SlotText(std::uint32_t record, qv::SlotField field, std::uint32_t index) {
        auto file = qv::DeviceSlotFile::Open(root_->DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Read);
        if (!file) return "<" + file.error().message + ">";
        return file->ReadText(record, field, index).value_or("<unreadable>");
    }
    void LogIn() {
        window_ = std::make_unique<MainWindow>([](DevicePageContext c) { return std::make_unique<LineTablePage>(c); },
                                               UserDataFolder(), root_->root(), ports_);
        window_->connectDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_->connectDialog()));
        window_->connectDialog()->edit1()->setText("Administrator");
        window_->connectDialog()->edit2()->setText(kPassword);
        window_->connectDialog()->edit3()->setText("127.0.0.1");
        QTest::keyClick(window_->connectDialog()->edit3(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 30000);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

private slots:
    void initTestCase() {
        QVERIFY(configHome_.isValid());
        qputenv("XDG_CONFIG_HOME", configHome_.path().toUtf8());
        root_ = std::make_unique<qv::test::InstallRoot>();
        QVERIFY(qvconsole::test::PrepareZsInstallation(*root_, "Administrator", kPassword, kUnplugged));
        {
            auto file = qv::DeviceSlotFile::Open(root_->DataFolder(), qv::SlotFileKind::ZS,
                                                  qv::DeviceSlotFile::Access::Update);
            QVERIFY(file);
            QVERIFY(file->Write(0, qv::SlotField::Presence, 0, "-"));
            QVERIFY(file->WriteText(1, qv::SlotField::DeviceId, 0, kSecond));
            QVERIFY(file->Write(1, qv::SlotField::Presence, 0, "+"));
            for (std::uint32_t k = 0; k < 30; ++k)
                QVERIFY(file->WriteText(1, qv::SlotField::LineName, k, "Two " + std::to_string(k + 1)));
        }
        home_ = qvconsole::test::FreshUserHome(ports_);
        QVERIFY(home_);
        server_ = root_->Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(ports_.request)}});
        QVERIFY2(qv::test::WaitUntil([&] { return HttpLog().find("QVHttp запущен") != std::string::npos; }, 60s),
                 HttpLog().c_str());
    }
    void cleanupTestCase() {
        window_.reset();
        server_.Stop();
        root_.reset();
    }

    void removingAnUnpluggedZsBlanksItsSlotRecord() {
        LogIn();
        QCOMPARE(Page().model()->rowCount(), 60);
        QVERIFY(!window_->lines().row(0).enabled);
        QCOMPARE(Control(U'z', kSecond)->y(), 599);
        const int secondButton = Control(U'n', kSecond)->y();
        QCOMPARE(SlotText(0, qv::SlotField::LineName, 4), std::string("Line 5"));

        QTimer answer;
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->button(QMessageBox::Yes)) {
                answer.stop();
                box->button(QMessageBox::Yes)->click();
            }
        });
        answer.start();
        QTest::mouseClick(static_cast<QPushButton*>(Control(U'n', kUnplugged)), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Control(U'b', kUnplugged), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(SlotText(0, qv::SlotField::DeviceId, 0), std::string(), 20000);
        for (std::uint32_t k = 0; k < 30; ++k) QCOMPARE(SlotText(0, qv::SlotField::LineName, k), std::string());
        QCOMPARE(SlotText(1, qv::SlotField::DeviceId, 0), std::string(kSecond));
        QCOMPARE(SlotText(1, qv::SlotField::LineName, 4), std::string("Two 5"));
        // The second block and its rows moved up 600 px.
        QCOMPARE(Control(U'z', kSecond)->y(), -1);
        QCOMPARE(Control(U'n', kSecond)->y(), secondButton - 600);
        QCOMPARE(Page().model()->rowCount(), 30);
        QCOMPARE(Page().model()->data(Page().model()->index(4, 1), Qt::DisplayRole).toString(), QString("Two 5"));
        // The server's push after the slot file changed leaves the page as it is.
        QTest::qWait(1500);
        QVERIFY(!Control(U'b', kUnplugged));
        QCOMPARE(Page().model()->rowCount(), 30);
        QVERIFY(window_->lines().row(0).enabled);
        QVERIFY(window_->grab().save(QString(QV_CONSOLE_SHOTS) + "/removal-server-after.png"));
        window_->close();
        window_.reset();
    }

    void theSearchLeavesItsControlFileAndTheWindowHides() {
        LogIn();
        ProgressWindow* form8 = window_->progressWindow();
        const fs::path control = root_->ServiceFolder() / "stopreaKOLVEN_Z1W00000";
        fs::remove(control);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(window_->menuItem("Label17"), Qt::LeftButton);
        QVERIFY(form8->isVisible());
        QCOMPARE(form8->windowTitle(), QString("Подождите, идет поиск устройств..."));
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(control), 20000);
        QCOMPARE(qv::test::ReadFileBytes(control), std::string("\x01", 1));
        QTRY_VERIFY_WITH_TIMEOUT(form8->bar()->value() >= 50, 20000);
        QVERIFY(form8->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!form8->isVisible(), 40000);
        // 101 ticks of 100 ms: never sooner than ten seconds.
        QVERIFY2(clock.elapsed() >= 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(form8->windowTitle(), QString("Загрузка..."));
        QCOMPARE(form8->bar()->value(), 0);
        QVERIFY(!VisibleMessage());
        window_->close();
        window_.reset();
    }
};

QTEST_MAIN(DevicePageServerTest)
#include "device_page_server_test.moc"
