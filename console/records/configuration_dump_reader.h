// The console's reading of the reply to its login: the result field and, when
// the server accepted the user, the whole ConfigurationDump, parsed from the
// bytes the server sent before it closed the connection.
//
// How: a pure parser over one buffer. Every field is taken at its width, cut
// at its first zero byte, converted from Windows-1251 and trimmed; numbers
// are decimal text, a blank number field reads as 0; a flag is set when its
// first character is "1". Nothing is applied here: the console applies a dump
// only once all of it has been read, so a dump cut short or damaged changes
// nothing on the screen.
//
// Limits: a count that announces more entries than the remaining bytes can
// hold, a number field that is not a number, or bytes missing at the end are
// errors naming the section; bytes after the last section are ignored. The
// whole reply is capped at kMaxDumpBytes by the reader of the connection.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/audio/wave_format.h"
#include "platform/result.h"

namespace qvconsole {

inline constexpr std::size_t kMaxDumpBytes = 64u << 20;
inline constexpr std::size_t kLanguageTexts = 168;

struct DumpLanguage {
    std::string name;
    std::vector<std::string> texts;
};

struct DumpUser {
    std::string name;
    std::string password;  // the server sends it empty
    bool active = false;
    bool listening = false;
    std::string allowedNumbers;
    bool settings = false;
    bool deletion = false;
    std::string description;
};

struct DumpLine {
    bool enabled = false;
    std::string deviceId;
    bool recorderFlag = false;
    std::string name;
    bool busy = false;
    bool callInfo = false;  // the three values below were sent
    std::string numberA, numberB;
    int direction = 0;  // 0 outgoing, anything else incoming
    std::string mode;
};

struct CodecEntry {
    qv::audio::WaveFormat format;  // its six values; no extra bytes
    std::string name;
};

struct GeneralSettings {
    bool serviceAutostart = false, startWithConsole = false, trayIcon = false;
    std::string storageRoot;
    int useDatabase = 0;
    std::string databaseFolder;
    int minLength = 0, retentionDays = 0, quotaPercent = 0, numberSource = 0;
    std::string billingFolder;
    int recordRule = 0;
    std::string ruleList1, ruleList2;  // ";" alone arrives as an empty list
    bool transferSplit = false;
    int logging = 0;
    std::string hiddenExtensions;
    qv::audio::WaveFormat zmFormat, otherFormat;
};

// The addresses every network-capable recorder entry starts with.
struct RecorderAddresses {
    std::string deviceId, mac, ip, receiverMac, receiverIp;
};

struct NetworkRecorder {  // section 8: ZWN and Z1W
    RecorderAddresses addresses;
    int mode = 0;
    std::array<std::string, 11> values;  // source port, destination port, maximum length, Port1..Port8
};

struct PortedRecorder {  // sections 9 to 11: ZM4, ZSX, ZKX
    RecorderAddresses addresses;
    std::string sourcePort, destinationPort;
    int mode = 0;
};

struct Zm4Recorder {
    PortedRecorder head;
    std::array<std::string, 8> messagePaths;
    std::array<std::string, 4> delays;
};

struct ZsxRecorder {
    PortedRecorder head;
    int lineLengths = 0;  // bit 0 first E1 line, bit 1 second (1 long)
};

struct ZsIdleValues {  // section 12
    std::string deviceId, idle1, idle2;
    int side = 0;
};

struct SyncKey {
    std::string device;
    int side = 0;  // 0 CO, 1 EXT
};

struct SqlServerSettings {
    std::string server;
    bool windowsAuth = false;
    std::string user, password;
};

struct ConfigurationDump {
    std::vector<DumpLanguage> languages;  // only those with exactly 168 texts
    std::vector<DumpUser> users;
    std::vector<DumpLine> lines;
    GeneralSettings settings;
    std::vector<CodecEntry> codecs1, codecs2;
    std::vector<NetworkRecorder> networkRecorders;
    std::vector<Zm4Recorder> zm4;
    std::vector<ZsxRecorder> zsx;
    std::vector<PortedRecorder> zkx;
    std::vector<ZsIdleValues> zs;
    std::vector<SyncKey> syncKeys;  // section 12's ZS pairs, then sections 13 and 14
    SqlServerSettings sql;
};

struct LoginReply {
    bool accepted = false;  // false: the server answered "0"
    ConfigurationDump dump;
};

// Parses the whole reply. An error says where the reply went wrong.
qv::Result<LoginReply> ParseLoginReply(std::string_view bytes);

// The two octets of a recorder's own MAC that come from its serial number:
// the four characters from position 12 when character 11 is "X" or "K", else
// the five from position 11 (positions from 1); a serial that is not a number
// counts as 0. Result: {serial / 256, serial % 256}.
std::array<int, 2> SerialToMacBytes(std::string_view deviceId);

// `mac` with its text after the fourth "." replaced by the two serial octets
// ("%02X.%02X"); a text with fewer than four dots is returned unchanged.
std::string DerivedOwnMac(std::string_view mac, std::string_view deviceId);

// "" for "0.0.0.0", "00.00.00.00.00.00" and "0", else the value.
std::string EmptyWhenZero(std::string_view value);

}  // namespace qvconsole
