// qvcti: the stand-in of the outside CTI helper. Installed in the server's
// folder (QVHttpServer/qvcti), where the server starts it without arguments
// and the capture service stops it at shutdown.
//
//   qvcti            plays qvcti.scn from its own folder when present, then waits
//   qvcti SCRIPT     plays SCRIPT, then waits
//
// Event files go to the QVService and QVHttpServer folders of its
// installation root. It ends on SIGTERM or SIGINT (exit 0); a bad script
// exits 1 with a message naming the file, the line and the field; a bad
// command line exits 2. Each event written is reported on standard output.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "common/root_folder.h"
#include "platform/fs/file_modes.h"
#include "platform/process/signals.h"
#include "sim/cti/cti_player.h"

namespace {

void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: qvcti [SCRIPT]\n");
        return 2;
    }
    // Recordings, rows and logs are private to the installation (0640, folders 0750).
    qv::platform::UsePrivateFileModes();
    if (auto blocked = qv::platform::BlockTerminationSignals(); !blocked) {
        std::fprintf(stderr, "qvcti: %s\n", blocked.error().message.c_str());
        return 1;
    }
    std::filesystem::path script;
    if (argc == 2) {
        script = argv[1];
    } else {
        std::filesystem::path own = std::filesystem::path(qv::RootFolderPath(qv::kHttpFolderName)) / "qvcti.scn";
        std::error_code ec;
        if (std::filesystem::exists(own, ec)) script = own;
    }

    std::vector<qvcti::CtiScriptEvent> events;
    if (!script.empty()) {
        auto loaded = qvcti::LoadCtiScript(script);
        if (!loaded) {
            std::fprintf(stderr, "qvcti: bad script: %s\n", loaded.error().message.c_str());
            return 1;
        }
        events = std::move(*loaded);
    }

    const auto start = std::chrono::steady_clock::now();
    qvcti::CtiPlayer player;
    player.folders = {qv::RootFolderPath(qv::kServiceFolderName), qv::RootFolderPath(qv::kHttpFolderName)};
    player.report = Report;
    player.waitUntil = [start](double seconds) {
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(seconds));
        const auto now = std::chrono::steady_clock::now();
        if (due <= now) return true;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        return !qv::platform::WaitForTerminationSignal(left).has_value();
    };
    if (!player.Play(events)) return 0;
    qv::platform::WaitForTerminationSignal();
    return 0;
}
