// qvservice: the capture service, a foreground daemon run by systemd
// (packaging/quorvox.service). Creating the main object runs the start-up;
// SIGTERM or SIGINT (the service being stopped) runs the shutdown, after
// which the program ends with 0. It takes no arguments.
#include <cstdio>

#include "platform/process/signals.h"
#include "service/capture/service_form.h"

int main() {
    // Before any thread exists, so every thread inherits the blocked mask and
    // only the wait below takes the termination signal.
    if (auto blocked = qv::platform::BlockTerminationSignals(); !blocked) {
        std::fprintf(stderr, "qvservice: %s\n", blocked.error().message.c_str());
        return 1;
    }
    qvservice::TForm1 form;
    if (auto created = form.FormCreate(); !created) {
        std::fprintf(stderr, "qvservice: %s\n", created.error().message.c_str());
        return 1;
    }
    qv::platform::WaitForTerminationSignal();
    form.FormDestroy();
    return 0;
}
