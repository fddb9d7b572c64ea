// What the record requests (query, fetch, comment, deletion, protection,
// traffic report) share: the requester's view of the settings and its
// restriction to allowed internal numbers, and the key by which a console
// names one stored recording.
//
// Keys: the console sends the line, the date and the time of a record as
// fixed character positions ("dd.mm.yyyy hh mm ss", or the date and the
// "hh:mm:ss" time in two fields). Every position that becomes part of a path
// or a database value must be a digit, and the line becomes a file name only
// through StoredRecordingName, so no key names a file outside the day folders
// of VoiceData. A key that fails is refused before anything is read or written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/calls_table.h"
#include "platform/result.h"

namespace qvhttp {

class ServerState;

// The requesting user's restriction: the first user of the list and a user
// with an empty allowed list see everything; any other user only recordings
// with one of the allowed internal numbers.
struct Restriction {
    bool restricted = false;
    std::vector<std::string> allowed;
    std::string problem;  // why the allowed list was not taken whole ("" when it was), for a log line

    bool Allows(std::string_view internalNumber) const;
    // True when not restricted or one of `internalNumbers` is allowed.
    bool AllowsAny(const std::vector<std::string>& internalNumbers) const;
};

// A user's restriction from its allowed-number text. A list that cannot be
// parsed whole (a range too large, a list past the cap) restricts to the
// items it did give, never lifts the restriction; `problem` says why.
Restriction RestrictionOf(bool firstUser, std::string_view allowedText);

// The one log line for a user whose allowed list was not taken whole, once a
// minute per user (ServerState::refusals).
void LogAllowedListProblem(ServerState& state, const std::string& user, const std::string& problem);

// What a record request needs of the shared state, copied under
// ServerDataLock so that the request does its file and database work and its
// sending without holding it.
struct RecordRequestView {
    Restriction restriction;
    bool databaseInUse = false;
    std::filesystem::path databaseFolder;
    std::filesystem::path storageRoot;
};

// The view for the registered user `user`; nullopt when the user is no longer
// in the users list or is inactive (the request is then not served).
std::optional<RecordRequestView> ViewForUser(ServerState& state, const std::string& user);

// One stored recording as the console names it.
struct RecordKey {
    std::string line;       // the CO text as received
    std::string dayFolder;  // yyyymmdd
    int hour = 0, minute = 0, second = 0;

    std::string DatabaseTime() const;  // "hh:mm:ss"
    qv::CallKey DatabaseKey() const { return {dayFolder, DatabaseTime(), line}; }
};

// From the combined date-and-time field: day 1-2, month 4-5, year 7-10,
// hour 12-13, minute 15-16, second 18-19 (positions from 1).
qv::Result<RecordKey> KeyFromDateTime(std::string_view line, std::string_view dateTime);
// From a date field (day 1-2, month 4-5, year 7-10) and a time field (hour
// 1-2, minute 4-5, second 7-8).
qv::Result<RecordKey> KeyFromDateAndTime(std::string_view line, std::string_view date, std::string_view time);

std::filesystem::path VoiceDataFolder(const std::filesystem::path& storageRoot);
// StorageRoot/VoiceData/yyyymmdd/<StoredRecordingName>.
qv::Result<std::filesystem::path> StoredRecordingPath(const std::filesystem::path& storageRoot, const RecordKey& key);

// The internal numbers that count for a stored recording's access: the
// trailer's internal numbers (only the indexed one when the trailer has an
// extension index), and with the database in use the EXT of its rows.
std::vector<std::string> RecordInternalNumbers(const std::filesystem::path& file, const RecordKey& key,
                                               const RecordRequestView& view);

// The internal numbers a trailer's field lists, with the extension index
// applied (index n: only the n-th item; an index beyond the items: none). An
// empty list gives one empty item.
std::vector<std::string> TrailerInternalNumbers(std::string_view field, unsigned extensionIndex);

// The stored file of `key` for the requester: an error when the key names no
// file of VoiceData or when the requester's restriction does not allow the
// recording.
qv::Result<std::filesystem::path> PermittedRecordingPath(const RecordRequestView& view, const RecordKey& key);

// Reads the last 200 bytes of `file`; nullopt when it is shorter or cannot be read.
std::optional<std::string> ReadTrailerBytes(const std::filesystem::path& file);

}  // namespace qvhttp
