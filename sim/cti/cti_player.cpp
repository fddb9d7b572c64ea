#include "sim/cti/cti_player.h"

#include <cstdio>

#include "platform/fs/file_ops.h"

namespace qvcti {

bool CtiPlayer::Play(const std::vector<CtiScriptEvent>& events) {
    for (const CtiScriptEvent& event : events) {
        if (!waitUntil(event.time)) return false;
        const std::string name = qv::CtiEventFileName(event.kind, counter_.Next());
        const std::string bytes = qv::BuildCtiEventFile(event.fields);
        for (const std::filesystem::path& folder : folders) {
            auto written = qv::platform::WriteFileAtomically(folder / name, bytes);
            if (!written) {
                report(event.where + ": " + name + " not written to " + folder.string() + ": " +
                       written.error().message);
                continue;
            }
        }
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", event.time);
        report(std::string("t=") + time + " " + name + ": " + event.fields[0] + " " + event.fields[1] + " " +
               event.fields[2] + " " + event.fields[3]);
    }
    return true;
}

}  // namespace qvcti
