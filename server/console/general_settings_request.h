// The fields of SaveGeneralSettings (b): the whole general settings page of
// the console in 35 fields. Pure: the request's texts are checked and turned
// into values here; the handler (requests/save_general_settings.cpp) applies
// them.
//
// Every number field must hold a decimal integer (a minus sign allowed) that
// fits 32 bits, and a few must be in their range: quota percent 1..100,
// retention days not negative, number source 0..3, record rule 0 or 1; the
// SQL Server texts may hold no control character (the ini is line based).
// One bad field refuses the whole request, naming the field. Values are stored
// with the width of their setting: a byte setting keeps the low 8 bits, a
// 16-bit format field the low 16 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/audio/wave_format.h"
#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "platform/result.h"

namespace qvhttp {

inline constexpr std::size_t kGeneralSettingsFieldCount = 35;

// The width of each field, in request order.
const std::array<std::size_t, kGeneralSettingsFieldCount>& GeneralSettingsFieldWidths();

struct GeneralSettingsChange {
    bool startWithConsole = false;  // registry value `startwithconsole`
    bool trayIcon = false;          // registry value `trey`
    std::string storageRoot;
    std::uint8_t databaseInUse = 0;
    std::string databaseFolder;
    std::int32_t minimumLength = 0;
    std::int32_t retentionDays = 0;
    std::int32_t quotaPercent = 100;
    std::int32_t numberSource = 0;
    std::uint8_t transferSplit = 0;
    std::uint8_t logging = 0;
    std::string hideList;
    std::string billingFolder;
    std::int32_t recordRule = 0;
    std::string exclusionList;
    std::string inclusionList;
    // The six values of each target format as they travel (tag, bytes per
    // second, channels, bits per sample, block alignment, samples per second);
    // no extra bytes.
    qv::audio::WaveFormat zmFormat;
    qv::audio::WaveFormat otherFormat;
    std::string serviceAutostart;  // field 29 as sent: "1" on, "0" off, else no change
    std::string syncDeviceId;      // a ZS or ZM recorder's DeviceId; empty: none
    bool syncByExtension = false;  // its synchronisation key: EXT ('+') or CO ('-')
    qv::SqlServerSettings sql;
};

// The 35 field texts (decoded) into values; an error names the first bad field.
qv::Result<GeneralSettingsChange> ParseGeneralSettings(const std::array<std::string, kGeneralSettingsFieldCount>& fields);

// Fields 3 to 16 into the general settings and the six values of each target
// format into its block, whose extra size and extra bytes stay as they were.
void ApplyGeneralSettings(const GeneralSettingsChange& change, qv::SettingsData& settings);

}  // namespace qvhttp
