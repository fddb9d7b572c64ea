// Writes the CallInfoFiles that announce a stored recording to the server:
// TempData/play<N>, N from one counter per process (play1 first, then 2 to
// 89, 0, 1, ...). The counter step and the file are done under the
// cross-process mutex `muaddtofile`, which the server takes while it reads
// and deletes these files; after 5000 ms without it the writer goes on. The
// file is written to a temporary name and renamed into place, so the server
// never reads half of one.
//
// Limits: a file the server has not taken after 90 announcements is replaced.
#pragma once

#include <filesystem>
#include <string>

#include "common/call_info_file.h"
#include "common/event_counter.h"
#include "platform/result.h"

namespace qvmanager {

class CallInfoWriter {
public:
    CallInfoWriter(std::filesystem::path tempData, std::filesystem::path lockFolder);

    // Returns the name of the file written.
    qv::Result<std::string> Write(const qv::CallInfo& info);

private:
    std::filesystem::path tempData_;
    std::filesystem::path lockFolder_;
    qv::CyclicCounter counter_{qv::kCallInfoCounterModulo, qv::kCallInfoCounterFirst};
};

}  // namespace qvmanager
