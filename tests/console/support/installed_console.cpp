#include "tests/console/support/installed_console.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <iostream>
#include <thread>
#include <utility>

#include "platform/process/process.h"
#include "tests/support/fake_console.h"

namespace fs = std::filesystem;

namespace qvconsole::test {

InstalledConsole::InstalledConsole(qv::test::InstallRoot& root, std::uint16_t portBase,
                                   const std::map<std::string, std::string>& env)
    : root_(root) {
    if (!home_.isValid()) {
        error_ = "no home folder";
        return;
    }
    fs::create_directories(root_.root() / "QVConsole");
    const fs::path program =
        root_.InstallProgram(qv::test::BuiltProgram("qvconsole"), root_.root() / "QVConsole", "qvconsole");
    const std::string home = home_.path().toStdString();
    qv::platform::SpawnOptions options;
    options.extraEnv = {{"QV_PORT_BASE", std::to_string(portBase)},
                        {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                        {"QT_QPA_PLATFORM", "xcb"},
                        {"XDG_DATA_HOME", home + "/data"},
                        {"XDG_CONFIG_HOME", home + "/config"},
                        {"XDG_RUNTIME_DIR", home}};
    for (const auto& [name, value] : env) options.extraEnv[name] = value;
    options.stdoutPath = (root_.root() / "qvconsole.out").string();
    options.stderrPath = options.stdoutPath;
    auto pid = qv::platform::SpawnProcess(program.string(), options, &error_);
    if (!pid) return;
    process_ = qv::test::ChildProcess(*pid);
    started_ = true;
}

InstalledConsole::~InstalledConsole() { Stop(); }

void InstalledConsole::Stop() { process_.Stop(); }

std::string InstalledConsole::Output() const { return qv::test::ReadFileBytes(root_.root() / "qvconsole.out"); }

QString ScriptRun::Value(const QString& key) const {
    const QString prefix = key + ": ";
    for (const QString& line : output.split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size());
    return {};
}

ScriptRun RunAtspiScript(const QString& script, const QStringList& args, std::chrono::milliseconds timeout) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("/usr/bin/python3", QStringList{QString(QV_ATSPI_SCRIPTS) + "/" + script} + args);
    ScriptRun run;
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        process.waitForFinished();
        run.output = QString::fromUtf8(process.readAll()) + "\n(killed after its time)";
        return run;
    }
    run.output = QString::fromUtf8(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

ConsoleSteps::ConsoleSteps(qv::test::InstallRoot& root, std::uint16_t portBase, QString script, QString shotPrefix,
                           const std::map<std::string, std::string>& env)
    : console_(root, portBase, env), script_(std::move(script)), shotPrefix_(std::move(shotPrefix)) {}

ScriptRun ConsoleSteps::Step(const QStringList& args, const std::string& context) {
    const auto start = std::chrono::steady_clock::now();
    ScriptRun run = RunAtspiScript(script_, args);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cerr << "step " << args.join(' ').toStdString() << ": " << took.count() << " ms\n";
    EXPECT_TRUE(run.ok()) << args.join(' ').toStdString() << "\n"
                          << run.output.toStdString() << "\nconsole:\n"
                          << console_.Output() << context;
    // What the script saw: the console's accessible tree, for the failure's reader.
    if (!run.ok())
        qv::test::WriteFileBytes((shotPrefix_ + "tree.txt").toStdString(),
                                 RunAtspiScript(script_, {"dump"}).output.toStdString());
    return run;
}

void ConsoleSteps::Shot(const QString& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the console paints what the step changed
    const QImage screen = GrabScreen();
    EXPECT_FALSE(screen.isNull());
    EXPECT_TRUE(screen.save(shotPrefix_ + name + ".png")) << (shotPrefix_ + name).toStdString();
}

QImage GrabScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

}  // namespace qvconsole::test
