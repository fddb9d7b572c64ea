// The console's copy of the general settings, as the login's dump gave them
// and the settings page's saves changed them: the plain values the page
// shows, the two target format lists it offers and the synchronisation
// devices with their sides. The main window fills it from the dump and keeps
// the page's copy after each save.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/audio/wave_format.h"

namespace qvconsole::admin {

struct CodecEntry {
    qv::audio::WaveFormat format;  // its six values; no extra bytes
    std::string name;

    friend bool operator==(const CodecEntry&, const CodecEntry&) = default;
};

// What item 0 of the format boxes ("the source format") sends.
inline constexpr qv::audio::WaveFormat kZmSourceFormat{qv::audio::kTagPcm, 1, 8000, 8000, 1, 8, {}};
inline constexpr qv::audio::WaveFormat kOtherSourceFormat{qv::audio::kTagAlaw, 2, 8000, 16000, 2, 8, {}};

enum class Side { CO = 0, EXT = 1 };

struct ConsoleGeneralSettings {
    bool serviceAutostart = false;
    bool startWithConsole = false;
    bool trayIcon = false;
    std::string storageRoot;
    bool useDatabase = false;
    std::string databaseFolder;
    int minLength = 0;
    int retentionDays = 0;
    int quotaPercent = 100;
    int numberSource = 0;  // 0 none, 1 billing database, 2 line analysis, 3 CTI
    std::string billingFolder;
    int recordRule = 0;  // 0 all but the listed numbers, 1 only the listed numbers
    std::string ruleList1;
    std::string ruleList2;
    bool transferSplit = false;
    bool logging = false;
    std::string hiddenExtensions;
    qv::audio::WaveFormat zmFormat = kZmSourceFormat;
    qv::audio::WaveFormat otherFormat = kOtherSourceFormat;
    std::vector<CodecEntry> codecList1;  // ZM recorders' target formats
    std::vector<CodecEntry> codecList2;  // every other kind's
    std::vector<std::string> syncDevices;
    std::vector<Side> syncSides;  // one per sync device
    std::string sqlServer;
    bool sqlWindowsAuth = false;
    std::string sqlUser;
    std::string sqlPassword;

    friend bool operator==(const ConsoleGeneralSettings&, const ConsoleGeneralSettings&) = default;
};

}  // namespace qvconsole::admin
