// qvhttp: the console protocol server. Started by qvservice without
// arguments from the QVHttpServer folder; finds the DataFolder through
// RootFolderPath, serves the consoles on the request port (5517, moved by
// QV_PORT_BASE) and pushes to their port 5518, until SIGTERM or SIGINT; then
// it stops its threads and exits 0. Exit 1 when the request port cannot be
// opened. The web interface listens on the web port (5519, QV_PORT_BASE + 2)
// beside it; a web port that cannot be opened is logged and the consoles
// are still served. The web page shares the consoles' login guard, and its
// query, records pages and recordings come from the web records library.
#include <cstdio>
#include <memory>

#include "platform/mutex/installation_lock.h"
#include "platform/mutex/named_mutex.h"
#include "platform/fs/file_modes.h"
#include "platform/process/signals.h"
#include "server/console/server_form.h"
#include "server/web/web_records_library.h"
#include "server/web/web_server.h"

int main() {
    // Before any thread: termination signals blocked everywhere, SIGPIPE ignored.
    // Recordings, rows and logs are private to the installation (0640, folders 0750).
    qv::platform::UsePrivateFileModes();
    if (auto blocked = qv::platform::BlockTerminationSignals(); !blocked) {
        std::fprintf(stderr, "qvhttp: %s\n", blocked.error().message.c_str());
        return 1;
    }
    qvhttp::TForm1 form(qvhttp::ServerOptions::FromEnvironment(), qvhttp::DefaultStartupHooks());
    // Two servers of one installation would answer the same consoles with
    // different pictures of the lines and write the same shared files.
    auto instance = qv::platform::InstallationLock::Acquire(qv::platform::InstallLockFolder().parent_path(), "qvhttp");
    if (!instance) {
        form.state().log.Write(" QVHttp уже запущен в этой установке, второй экземпляр не запускается: " +
                               instance.error().message);
        std::fprintf(stderr, "qvhttp: another qvhttp runs in this installation: %s\n", instance.error().message.c_str());
        return 1;
    }
    if (auto listening = form.Listen(); !listening) {
        form.state().log.Write(" QVHttp не запущен: " + listening.error().message);
        std::fprintf(stderr, "qvhttp: %s\n", listening.error().message.c_str());
        return 1;
    }
    // The web page's record query, records pages and recordings; its logins
    // count their failures with the consoles' in the one guard of the state.
    qvhttp::web::WebServer web(form.state(), std::make_unique<qvhttp::web::WebRecordsLibrary>(),
                               std::make_unique<qvhttp::web::SharedWebLoginGuard>(form.state().logins));
    if (auto listening = web.Listen(form.state().options.ports.web); !listening) {
        form.state().log.Write(" Веб-интерфейс не запущен: " + listening.error().message);
        std::fprintf(stderr, "qvhttp: %s\n", listening.error().message.c_str());
    } else {
        form.state().log.Write(" Веб-интерфейс: порт " + std::to_string(web.port()));
    }
    form.FormCreate();
    form.Serve();
    web.Start();
    qv::platform::WaitForTerminationSignal();
    web.Stop();
    form.Stop();
    return 0;
}
