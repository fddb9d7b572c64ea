// The installed console driven through the accessibility bus (AT-SPI, by
// atspi/drive_device_page.py) against the real QVHttp on a throwaway
// installation with one ZS recorder: the script logs in, reads the block's
// title and state and renames line 5; the new name must reach the
// recorder's slot record.
#include <QtTest>

#include <QProcess>

#include "common/device_slot_file.h"
#include "common/settings_data_file.h"
#include "platform/process/process.h"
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
    qv::test::ChildProcess server_, console_;
    QTemporaryDir home_;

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

        // The console as installed, with its accessibility bridge on.
        fs::create_directories(root_->root() / "QVConsole");
        const fs::path program = root_->InstallProgram(qv::test::BuiltProgram("qvconsole"), root_->root() / "QVConsole",
                                                       "qvconsole");
        QVERIFY(home_.isValid());
        const std::string home = home_.path().toStdString();
        qv::platform::SpawnOptions options;
        options.extraEnv = {{"QV_PORT_BASE", std::to_string(base)},
                            {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"XDG_DATA_HOME", home + "/data"},
                            {"XDG_CONFIG_HOME", home + "/config"},
                            {"XDG_RUNTIME_DIR", home}};
        options.stdoutPath = (root_->root() / "qvconsole.out").string();
        options.stderrPath = options.stdoutPath;
        std::string error;
        auto pid = qv::platform::SpawnProcess(program.string(), options, &error);
        QVERIFY2(pid, error.c_str());
        console_ = qv::test::ChildProcess(*pid);
    }
    void cleanupTestCase() {
        console_.Stop();
        server_.Stop();
        root_.reset();
    }

    void aScriptLogsInReadsTheBlockAndRenamesALine() {
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start("/usr/bin/python3", {QString(QV_ATSPI_SCRIPT), "Administrator", kPassword, "127.0.0.1", "5",
                                          "Desk5"});
        QVERIFY(script.waitForFinished(240000));
        const QString output = QString::fromUtf8(script.readAll());
        const std::string consoleOut = qv::test::ReadFileBytes(root_->root() / "qvconsole.out");
        QVERIFY2(script.exitCode() == 0, qPrintable(output + "\n" + QString::fromStdString(consoleOut)));
        QVERIFY2(output.contains("title: СЕР. НОМЕР  ZS100300"), qPrintable(output));
        QVERIFY2(output.contains("state: ПОДКЛЮЧЕНО"), qPrintable(output));
        QVERIFY2(output.contains("old name: Line 5"), qPrintable(output));
        QVERIFY(qv::test::WaitUntil([&] { return SlotName(4) == "Desk5"; }, 20s));
        QCOMPARE(SlotName(3), std::string("Line 4"));
    }
};

QTEST_GUILESS_MAIN(AtspiConsoleTest)
#include "atspi_console_test.moc"
