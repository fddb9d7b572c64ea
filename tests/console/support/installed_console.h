// The console as a user runs it: the built qvconsole copied into the
// installation's QVConsole folder and started as its own process on the X
// display of the test, its accessibility bridge on, with a home of its own.
// Scripts in tests/console/atspi drive it through the accessibility bus; the
// screen is read back as an image for colours no accessible property says.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "tests/support/install_root.h"

namespace qvconsole::test {

class InstalledConsole {
public:
    // Starts the console against the server on `portBase`; `env` is added to
    // the console's environment (PULSE_SERVER, for one). Its output goes to
    // <root>/qvconsole.out.
    InstalledConsole(qv::test::InstallRoot& root, std::uint16_t portBase,
                     const std::map<std::string, std::string>& env = {});
    ~InstalledConsole();
    InstalledConsole(const InstalledConsole&) = delete;
    InstalledConsole& operator=(const InstalledConsole&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }
    std::string Output() const;
    void Stop();

private:
    qv::test::InstallRoot& root_;
    QTemporaryDir home_;
    qv::test::ChildProcess process_;
    bool started_ = false;
    std::string error_;
};

// What a driving script printed and how it ended.
struct ScriptRun {
    int exitCode = -1;
    QString output;
    bool ok() const { return exitCode == 0; }
    // The value of the first "key: value" line of the output, or empty.
    QString Value(const QString& key) const;
};

// Runs tests/console/atspi/<script> with Debian's python3 (pyatspi) and
// `args`; it is killed after `timeout`.
ScriptRun RunAtspiScript(const QString& script, const QStringList& args,
                         std::chrono::milliseconds timeout = std::chrono::minutes(4));

// The installed console and the script that drives it, one step a call.
class ConsoleSteps {
public:
    // `script` is in tests/console/atspi and has a "dump" step; screenshots
    // go to <shotPrefix><name>.png, the tree a failed step saw to
    // <shotPrefix>tree.txt.
    ConsoleSteps(qv::test::InstallRoot& root, std::uint16_t portBase, QString script, QString shotPrefix,
                 const std::map<std::string, std::string>& env = {});
    InstalledConsole& console() { return console_; }

    // One step; a failed step fails the test and says what the script, the
    // console and `context` say.
    ScriptRun Step(const QStringList& args, const std::string& context = {});
    // The screen once the console has painted what the last step changed.
    void Shot(const QString& name);

private:
    InstalledConsole console_;
    QString script_, shotPrefix_;
};

// The whole X screen as it is shown now (every process's windows). Needs a
// QGuiApplication on the xcb platform.
QImage GrabScreen();

}  // namespace qvconsole::test
