// Plays a CTI script: each event becomes a 200-byte CtiEventFile named by its
// event word and a counter 0..99 ("cal0", "del1", ...; one counter for the
// whole run), written to a temporary name and renamed into place in every
// target folder (the capture service's folder, read by the record manager,
// and the server's folder), so a reader never sees half a file.
//
// A target folder that cannot be written is reported through `report` and
// the other folders still get the event.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/event_counter.h"
#include "sim/cti/cti_script.h"

namespace qvcti {

struct CtiPlayer {
    std::vector<std::filesystem::path> folders;
    // Waits until `seconds` of script time have passed since the start;
    // false when the program is told to end meanwhile.
    std::function<bool(double seconds)> waitUntil;
    std::function<void(const std::string& line)> report;

    // Plays every event in order; false when stopped before the end.
    bool Play(const std::vector<CtiScriptEvent>& events);

private:
    qv::CyclicCounter counter_{100};
};

}  // namespace qvcti
