// The start-up clean-up of the two folders where the programs exchange event
// and control files: QVHttp's folder and the service's own folder. A previous
// run may have left files there that no reader will take any more; they are
// deleted before the first device scan so no stale event reaches QVHttp or
// QVManager.
//
// Only the names of the exchanged files are deleted (one table below): the
// recorders' number and ring events, network call data, D-channel events,
// device control requests and the server's module-restart flag. Program files,
// libraries, configuration and anything unknown stay, and so does every name
// of 4 characters or fewer. Only regular files are deleted, never folders.
//
// Limits: the CTI helper's event files are not in the table: their prefixes
// ("cal", "cha", "del", "sta") belong to an outside program and are too broad
// to delete on sight.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qvservice {

// True for a name the clean-up deletes.
bool IsExchangedFileName(std::string_view name);

// True for the exchanged files that carry a recording's numbers to the
// record manager (number, network call data and D-channel files). While
// handed-over recordings wait in TempData for a manager that was stopped or
// killed, these are kept, so the next manager still joins their numbers.
bool IsNumberFileName(std::string_view name);

// True when TempData holds a recording that is not stored yet: a handed-over
// `0…` file, or a `3…` file the start-up will finish.
bool RecordingsWaiting(const std::filesystem::path& tempData);

// Deletes every regular file of `folder` whose name IsExchangedFileName.
// A name that cannot be deleted is reported through `log` and skipped; a
// folder that cannot be listed is reported and ends the clean-up of it.
// Returns the number of files deleted.
// With `keepNumberFiles` the number files stay.
int CleanExchangedFiles(const std::filesystem::path& folder,
                        const std::function<void(const std::string&)>& log, bool keepNumberFiles = false);

}  // namespace qvservice
