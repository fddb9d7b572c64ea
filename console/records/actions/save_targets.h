// Where "Сохранить как..." puts recordings.
//
// One row: the file the operator named, with ".wav" appended unless its
// extension is exactly ".wav" ("x.WAV" becomes "x.WAV.wav"); a blank name
// saves nothing. Several rows: one day folder per date under the chosen
// folder ("yyyymmdd"), each recording named as the server stores it:
// StoredRecordingName (the line name with \ / | : * ? " < > replaced, then
// "hhmmss.wav"). A line name that is "." or "..", or that the replacement
// cannot make harmless, is refused for its row, so no target lands outside
// the chosen folder. Day folders are created here; a folder that cannot be
// created ends the plan (text 138) and nothing is saved.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/records/actions/record_requests.h"
#include "console/records/grid/result_rows.h"
#include "platform/result.h"

namespace qvconsole {

std::optional<std::string> SingleSaveTarget(const std::string& chosenName);

struct SavePlan {
    std::vector<FetchJob> jobs;
    std::vector<std::string> refused;  // "<line> <date> <time>: why", one per row left out
    bool folderFailed = false;         // a day folder could not be created: nothing is saved
};

// The target of one row under `folder`, or why it is refused.
qv::Result<std::string> DayFolderTarget(const std::string& folder, const RecordRow& row);

// The jobs for `rows` (in selection order) under `folder`; day folders created.
SavePlan PlanSaveAs(const std::string& folder, const std::vector<const RecordRow*>& rows);

}  // namespace qvconsole
