// RawRecordingName: the name of a recording in TempData,
//   state, "dd.mm.yyyy hh mm ss", blank, DeviceId, " - ", line field, ".wav"
// e.g. "317.03.2024 09 15 00 KOLVEN_S0000123 - 5.wav". State '3' while the
// call records, '0' once it is handed over ('1' names the record manager's
// segment files, which share the layout).
//
// Parsing is strict (digits, separators, date and time ranges, a DeviceId of
// 15 letters, digits or underscores, a line field of one or two digits) so a
// name taken from a folder can safely be reused in paths. Pure; no I/O.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

inline constexpr char kStateRecording = '3';
inline constexpr char kStateFinished = '0';
inline constexpr char kStateSegment = '1';

// The start of a call, local time, as the name carries it.
struct RecordingStart {
    int day = 1, month = 1, year = 2000;
    int hour = 0, minute = 0, second = 0;

    static RecordingStart FromLocalTime(const std::tm& t);
    std::string Text() const;        // "dd.mm.yyyy hh mm ss" (19 characters)
    std::string DayFolder() const;   // "yyyymmdd"
    std::string TimeDigits() const;  // "hhmmss"
    std::string DbTime() const;      // "hh:mm:ss"
    friend bool operator==(const RecordingStart&, const RecordingStart&) = default;
};

// Parses "dd.mm.yyyy hh mm ss" exactly (19 characters).
Result<RecordingStart> ParseStartText(std::string_view text);

struct RawRecordingName {
    char state = kStateRecording;
    RecordingStart start;
    std::string deviceId;  // 15 characters
    std::string line;      // line field as written: "5", "30", ZK "21"

    std::string Format() const;
    int LineNumber() const;  // the line field's decimal value
    friend bool operator==(const RawRecordingName&, const RawRecordingName&) = default;
};

// Builds a name; `line` is the line number (1..99) written without leading zeros.
std::string FormatRawRecordingName(char state, const RecordingStart& start,
                                   std::string_view deviceId, int line);

Result<RawRecordingName> ParseRawRecordingName(std::string_view name);

// `name` with its first character replaced by `state` (the hand-over rename
// changes nothing else). An empty name stays empty.
std::string WithState(std::string_view name, char state);

// True for a DeviceId as names and files carry it: 15 characters, each a
// letter, a digit or '_'.
bool IsDeviceIdText(std::string_view text);

}  // namespace qv
