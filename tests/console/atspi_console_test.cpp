// The installed console driven through the accessibility bus (AT-SPI, by
// atspi/drive_device_page.py) against the real QVHttp on a throwaway
// installation with one ZS recorder: the script logs in, reads the block's
// title and state and renames line 5; the new name must reach the
// recorder's slot record.
#include <QtTest>

#include "common/device_slot_file.h"
#include "common/settings_data_file.h"
#include "tests/console/support/installed_console.h"
#include "tests/console/support/zs_installation.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
constexpr const char* kZs = "KOLVEN_ZS100300";
constexpr const char* kPassword = "right pw";
}  // namespace

class AtspiConsoleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qv::test::InstallRoot> root_;
    qv::test::ChildProcess server_;
    std::unique_ptr<qvconsole::test::InstalledConsole> console_;

    std::string HttpLog() const { return qv::test::ReadFileBytes(root_->HttpFolder() / "QVHttp.log"); }
    std::string SlotName(std::uint32_t line) const {
        auto file = qv::DeviceSlotFile::Open(root_->DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Read);
        if (!file) return "<" + file.error().message + ">";
        return file->ReadText(0, qv::SlotField::LineName, line).value_or("<unreadable>");
    }

private slots:
    void initTestCase() {
        root_ = std::make_unique<qv::test::InstallRoot>();
        QVERIFY(qvconsole::test::PrepareZsInstallation(*root_, "Administrator", kPassword, kZs));
        const std::uint16_t base = qv::test::FreePortBase();
        server_ = root_->Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(base)}});
        QVERIFY2(qv::test::WaitUntil([&] { return HttpLog().find("QVHttp запущен") != std::string::npos; }, 60s),
                 HttpLog().c_str());

        console_ = std::make_unique<qvconsole::test::InstalledConsole>(*root_, base);
        QVERIFY2(console_->started(), console_->error().c_str());
    }
    void cleanupTestCase() {
        console_.reset();
        server_.Stop();
        root_.reset();
    }

    void aScriptLogsInReadsTheBlockAndRenamesALine() {
        const qvconsole::test::ScriptRun run =
            qvconsole::test::RunAtspiScript("drive_device_page.py", {"Administrator", kPassword, "127.0.0.1", "5", "Desk5"});
        const QString& output = run.output;
        QVERIFY2(run.ok(), qPrintable(output + "\n" + QString::fromStdString(console_->Output())));
        QVERIFY2(output.contains("title: СЕР. НОМЕР  ZS100300"), qPrintable(output));
        QVERIFY2(output.contains("state: ПОДКЛЮЧЕНО"), qPrintable(output));
        QVERIFY2(output.contains("old name: Line 5"), qPrintable(output));
        QVERIFY(qv::test::WaitUntil([&] { return SlotName(4) == "Desk5"; }, 20s));
        QCOMPARE(SlotName(3), std::string("Line 4"));
    }
};

QTEST_GUILESS_MAIN(AtspiConsoleTest)
#include "atspi_console_test.moc"
