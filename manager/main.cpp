// qvmanager: the record manager daemon. Started by qvservice without
// arguments; finds its DataFolder (its own folder) through RootFolderPath,
// runs until SIGTERM or SIGINT, then stops its threads and exits 0. Only one
// qvmanager runs per installation: a second one logs that and exits 1 before
// touching anything.
#include <cstdio>
#include <string>

#include "common/root_folder.h"
#include "manager/database/database_parts.h"
#include "manager/manager_form.h"
#include "manager/manager_log.h"
#include "manager/numbers/cti_th.h"
#include "manager/numbers/number_sources.h"
#include "platform/fs/file_modes.h"
#include "platform/mutex/installation_lock.h"
#include "platform/mutex/named_mutex.h"
#include "platform/process/signals.h"

int main() {
    // Recordings, rows and logs are private to the installation (0640, folders 0750).
    qv::platform::UsePrivateFileModes();
    if (auto blocked = qv::platform::BlockTerminationSignals(); !blocked) {
        std::fprintf(stderr, "qvmanager: %s\n", blocked.error().message.c_str());
        return 1;
    }
    qvmanager::ManagerOptions options;
    options.dataFolder = qv::RootFolderPath(qv::kDataFolderName);
    options.lockFolder = qv::platform::InstallLockFolder();

    // Two managers on one TempData would store recordings twice and write
    // over each other's rows and CallInfoFiles.
    auto instance = qv::platform::InstallationLock::Acquire(options.lockFolder.parent_path(), "qvmanager");
    if (!instance) {
        qvmanager::ManagerLog(options.dataFolder)
            .Write(" QVManager уже запущен в этой установке, второй экземпляр не запускается: " +
                   instance.error().message);
        std::fprintf(stderr, "qvmanager: another qvmanager runs in this installation: %s\n",
                     instance.error().message.c_str());
        return 1;
    }

    qvmanager::DatabaseParts database(options.dataFolder, options.lockFolder);
    database.Wire(options);
    qvmanager::NumberSources numbers(options.dataFolder, qv::RootFolderPath(qv::kServiceFolderName));
    numbers.Wire(options);
    // The tasks are made by the settings loader, which runs only after the
    // form exists.
    qvmanager::TForm1* formPtr = nullptr;
    options.tasks.cti = [&formPtr, &numbers](const qvmanager::Settings&) -> std::unique_ptr<qvmanager::BackgroundTask> {
        qvmanager::cti::CtiThOptions cti;
        cti.serviceFolder = qv::RootFolderPath(qv::kServiceFolderName);
        cti.dataFolder = qv::RootFolderPath(qv::kDataFolderName);
        cti.lists = &numbers.lists();
        cti.settings = &formPtr->settings();
        cti.log = &formPtr->log();
        return std::make_unique<qvmanager::cti::CtiTh>(cti);
    };
    qvmanager::TForm1 form(options);
    formPtr = &form;
    database.UseSettings(form.settings());
    struct StopDatabaseFirst {
        qvmanager::DatabaseParts& parts;
        ~StopDatabaseFirst() { parts.Stop(); }
    } stopDatabaseFirst{database};
    if (auto started = form.FormCreate(); !started) {
        form.log().Write(" QVManager не запущен: " + started.error().message);
        std::fprintf(stderr, "qvmanager: %s\n", started.error().message.c_str());
        return 1;
    }
    qv::platform::WaitForTerminationSignal();
    form.Stop();
    return 0;
}
