// QVConsole: one console per user session (the lock `mutexqvconsole` in the
// user's runtime folder), the connect dialog first, the main window after a
// login. SIGTERM and SIGINT close the window like its close button: the
// fetched files are deleted and, after a login, `conlan` is written and
// Logout sent.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <cstdio>
#include <filesystem>

#include "common/console_ports.h"
#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "console/records/message_box.h"
#include "platform/mutex/named_mutex.h"
#include "platform/process/signals.h"

namespace {

std::filesystem::path InstallationRoot() {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()).parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so every thread inherits the blocked mask.
    if (auto blocked = qv::platform::BlockTerminationSignals(); !blocked)
        std::fprintf(stderr, "QVConsole: %s\n", blocked.error().message.c_str());
    QApplication app(argc, argv);
    QApplication::setApplicationName("qvconsole");
    QApplication::setDesktopFileName("qvconsole");

    auto signal = qv::platform::TerminationSignal::Open();
    std::unique_ptr<QSocketNotifier> notifier;
    if (signal) notifier = std::make_unique<QSocketNotifier>(signal->fd(), QSocketNotifier::Read);

    qv::platform::NamedMutex instance("mutexqvconsole", qv::platform::MutexKind::CrossProcess,
                                      qvconsole::InstanceLockFolder());
    if (!instance.TryLock()) {
        // One console per user session; this one ends, with code 0, once the
        // message is closed (or on SIGTERM).
        QMessageBox box(QMessageBox::NoIcon, qvconsole::kMessageTitle, "Приложение уже запущено!", QMessageBox::Ok);
        box.setObjectName("QVConsoleMessage");
        if (notifier) QObject::connect(notifier.get(), &QSocketNotifier::activated, &box, [&] {
            signal->Take();
            box.reject();
        });
        box.exec();
        return 0;
    }

    qvconsole::MainWindow window(
        [](qvconsole::DevicePageContext context) { return std::make_unique<qvconsole::LineTablePage>(context); },
        qvconsole::UserDataFolder(), InstallationRoot(), qv::ConsolePortsFromEnvironment());

    if (notifier) {
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&] {
            signal->Take();
            window.connectDialog()->hide();
            window.close();
            window.Shutdown();
            QApplication::quit();
        });
    }

    window.connectDialog()->show();
    const int code = app.exec();
    window.Shutdown();
    return code;
}
