// The server's settings in memory and on disk: LoadSettings (start-up) and
// SaveSettings (after every change by a request), on the SettingsDataFile
// `data` of the DataFolder, and the start-up read of `sql server.ini`.
//
// LoadSettings and ReloadSettings take the file only when it decodes whole: a truncated file or
// an absurd count or length is refused with a log line naming the field, and
// the settings held before stay (at start-up, the defaults). A missing file
// gives the defaults of a new installation: no users, empty texts, numbers 0
// except the quota of 100 percent (no quota), the recorders' own formats.
//
// SaveSettings writes what memory holds: each target format either as it is
// (ZM: PCM; others: A-law, which need no codec) or, when a codec of the
// registry produces it from the recorder's format, as that codec's full block
// with its extra bytes; a format no codec produces any more is written from its
// block in memory. A password still held in clear (an older installation) is
// replaced by its hash, in memory too. The file is written to a temporary name
// and renamed into place, mode 0600, so the record manager never reads half a
// file. The caller holds ServerDataLock.
#pragma once

#include "common/settings_data_file.h"
#include "platform/result.h"

namespace qvhttp {

class ServerState;

// Start-up: fills state.settings from `data`.
void LoadSettings(ServerState& state);

// `data` rewritten while the server runs (by qvsetup, or mended by hand):
// taken as at start-up when it decodes whole and is not what the server
// last read or wrote itself, so users, the storage root and every setting
// reach the running server; the CTI helper is started or stopped when the
// number source changed to or from 3. A file that does not decode is logged
// and the settings held stay.
void ReloadSettings(ServerState& state);

// Writes state.settings to `data`; the caller holds state.serverDataLock. A
// failure is logged and returned; memory keeps the new values.
qv::Status SaveSettings(ServerState& state);

// The target formats as SaveSettings writes them (pure).
qv::TargetFormat ZmFormatForSave(const qv::TargetFormat& held);
qv::TargetFormat OtherFormatForSave(const qv::TargetFormat& held);

// Start-up: fills state.sql from `sql server.ini`; missing or incomplete: no
// SQL Server. The password is recovered from its protected form (a clear
// value of an older installation is taken as it is); one that cannot be is
// logged and held empty.
void LoadSqlServerSettings(ServerState& state);

// Writes state.sql to `sql server.ini` with the password protected under the
// installation's key (made first if the install step has not); the caller
// holds state.serverDataLock. A failure is logged and returned, and the file
// stays as it was.
qv::Status SaveSqlServerSettings(ServerState& state);

}  // namespace qvhttp
