// CallInfoFile: "play" + N (N = 0..89) in TempData, written by the record
// manager for every stored recording or segment and read (then deleted) by
// the server. 260 bytes of Windows-1251 text, no separators, no line end:
//   0..14 DeviceId | 15..16 line ("05"; ZK port and pair digits)
//   17..32 line name (16, blank-padded) | 33..51 start "dd.mm.yyyy hh mm ss"
//   52..59 duration "hh mm ss" | 60..259 trailer as BuildTrailer returns it
// Pure build and parse; the counter is a CyclicCounter(90, 1) (the first
// file after start is "play1").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

inline constexpr std::size_t kCallInfoFileSize = 260;
inline constexpr std::uint32_t kCallInfoCounterModulo = 90;
inline constexpr std::uint32_t kCallInfoCounterFirst = 1;

struct CallInfo {
    std::string deviceId;      // 15 characters
    std::string line;          // two characters
    std::string lineName;      // UTF-8, cut to 16 characters when written
    std::string startText;     // "dd.mm.yyyy hh mm ss"
    std::string duration;      // "hh mm ss"
    std::string number;        // trailer NUMBER, UTF-8
    std::string callerId;      // trailer CALLERID, UTF-8
    std::string extensions;    // trailer extension text, UTF-8
};

// "hh mm ss" of a number of seconds; 75 -> "00 01 15". The field holds 8
// characters, so durations from 100 hours on are written as "99 59 59".
std::string CallInfoDuration(std::uint64_t seconds);

// Bytes per second of a raw recording by the kind letter at DeviceId
// position 9: 8000 for 'M' (ZM, ZM4), 16000 for every other kind.
std::uint32_t RecordingBytesPerSecond(std::string_view deviceId);

// (file size - 44) / bytes per second, formatted by CallInfoDuration; a file
// of 44 bytes or less lasts 0 seconds.
std::string CallInfoDurationOfFile(std::uint64_t fileSize, std::string_view deviceId);

// The line field of a RawRecordingName as two characters ("5" -> "05").
std::string TwoCharacterLine(std::string_view lineField);

// "play" + n.
std::string CallInfoFileName(std::uint32_t n);

// 260 bytes. Fields are cut or blank-padded to their widths.
std::string BuildCallInfoFile(const CallInfo& info);

// Parses a CallInfoFile's content; anything but exactly 260 bytes is an
// error. Texts come back trimmed of blanks at both ends.
Result<CallInfo> ParseCallInfoFile(std::string_view bytes);

}  // namespace qv
