// Recordings in TempData that no writer owns any more: a `3` file left by a
// killed or crashed service (found at start-up, before any reader runs), or
// one still growing when the readers have been stopped at shutdown. Each is
// finished as a reader would have finished it: the WAV header gets the sizes
// its length on disk gives, and the file is handed over to QVManager by the
// rename of its state character to `0`. Nothing is ever deleted.
//
// Only names that are RawRecordingNames in state `3` are touched. A file whose
// header cannot be read is handed over as it is (logged): QVManager stores it
// with its recorder kind's header. One whose `0` name is already taken keeps
// its `3` name (logged) and is tried again at the next start.
//
// Limits: must run only while no reader writes into TempData.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace qvservice {

// Finishes and hands over every `3` recording in `tempData`; returns how many
// were handed over. Each hand-over and each failure is logged.
int FinishStaleRecordings(const std::filesystem::path& tempData,
                          const std::function<void(const std::string&)>& log);

}  // namespace qvservice
