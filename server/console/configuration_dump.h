// The ConfigurationDump: the reply to a successful login, fifteen sections of
// ProtocolFields back to back, built into one buffer from copies of the
// server's state (no lock is needed to build it, nothing is sent here).
//
//   1 result "1" | 2 languages | 3 users | 4 lines | 5 general settings
//   6, 7 codec lists | 8 ZWN/Z1W | 9 ZM4 | 10 ZSX | 11 ZKX | 12 ZS idle values
//   13 ZM keys | 14 ZK keys | 15 SQL Server settings
// A list is a count field of 10 bytes and its entries; the codec lists are
// entries opened by "yes" and closed by "no".
//
// Secrets: every user's password field is sent empty, and the SQL Server
// settings only to a console whose user may see them (`sql` set); the others
// get the server name, user and password empty and the authentication flag
// "0" (the console reads that flag as a number).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "server/console/codec_lists.h"
#include "server/console/device_scan.h"
#include "server/console/server_state.h"

namespace qvhttp {

struct DumpSwitches {
    bool serviceAutostart = false;
    bool startWithConsole = false;
    bool trayIcon = false;  // registry value `trey`
};

struct DumpInput {
    const qv::LanguageTable& languages;
    const qv::SettingsData& settings;  // users and general settings
    const DeviceScan& devices;
    const std::vector<RecordingLine>& onlineLines;
    const std::vector<CtiCall>& ctiCalls;  // oldest first
    DumpSwitches switches;
    const CodecLists& codecs;
    std::optional<qv::SqlServerSettings> sql;  // nullopt: sent empty
};

std::string BuildConfigurationDump(const DumpInput& input);

// True when a line of `file` with index `k` (from 0) is the recording line
// `entry` of the same recorder: ZK lines are numbered by port p (1..4) and
// channel c (1..2) as the two digits "pc", line (p-1)*2+c; other kinds k+1.
bool IsRecordingLine(const RecordingLine& entry, qv::SlotFileKind file, std::string_view deviceId, std::uint8_t k);

}  // namespace qvhttp
