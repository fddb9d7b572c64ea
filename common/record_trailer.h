// A stored recording: its file name in the day folder and the 200-byte
// RecordTrailer appended after its audio.
//
// Trailer as the record manager writes it (Windows-1251, blank-padded):
//   0..3 "INUM" (byte 0 is the keep mark: 'I' deletable, 'N' kept)
//   4..38 NUMBER (35) | 39 zero byte | 40..42 "CMT" | 43..70 comment (28)
//   71..74 "ICID" | 75..102 CALLERID (28) | 103..106 "IEXT" | 107..199 extensions (93)
// Readers also meet two other layouts: the old one ('I' at 32: number 28,
// "ICMT", internal numbers 28, "ICID", caller 28, "IEXT", comment 100) and a
// current one with the whole tag "ICMT" ('I' at 39), where the 28-byte field
// holds the internal numbers and the 93-byte field the comment. In the record
// manager's layout byte 39 is the extension index (0: none).
//
// Pure builders and parsers work on buffers; the in-place edits (keep mark,
// comment) touch only the trailer bytes of a file and never make it grow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

inline constexpr std::size_t kRecordTrailerSize = 200;

// --- Stored recording name ---------------------------------------------------

// The line name with \ / | : * ? " < > each replaced by '0', then the start
// time "hhmmss", then ".wav"; "Sales 1" at 09:15:00 gives "Sales 1091500.wav".
// The name stays UTF-8 (names on disk are UTF-8). A line name "." or "..",
// or one holding a zero byte or a control character, is refused.
Result<std::string> StoredRecordingName(std::string_view lineName, int hour, int minute, int second);

// The same with the start time taken from characters 13 to 20 of a
// RawRecordingName ("hh mm ss").
Result<std::string> StoredRecordingNameFromRaw(std::string_view lineName, std::string_view rawName);

// --- Building ---------------------------------------------------------------

// The record manager builds the trailer as text
// with the 'I' of "ICMT" still at offset 39 (the CallInfoFile carries that
// form). Inputs are UTF-8; the result is 200 Windows-1251 bytes.
std::string BuildTrailer(std::string_view number, std::string_view extensionText, std::string_view callerId);

// The trailer as stored: BuildTrailer with the zero byte at offset 39.
std::string StoredTrailerBytes(std::string_view number, std::string_view extensionText,
                               std::string_view callerId);

// --- Reading ----------------------------------------------------------------

enum class TrailerLayout {
    Old,          // 'I' at offset 32
    CurrentICMT,  // 'I' at offset 39
    Current,      // the record manager's: anything else at 39 (extension index)
};

struct RecordTrailer {
    TrailerLayout layout = TrailerLayout::Current;
    char keepMark = 'I';                // 'I' may be deleted by retention
    std::string number;                 // as stored (trailing blanks kept), UTF-8
    std::string callerId;               // as stored, UTF-8
    std::string internalNumbers;        // the field that holds them, as stored
    std::string comment;                // the field that holds it, as stored
    std::uint8_t extensionIndex = 0;    // Current layout only

    bool Deletable() const { return keepMark == 'I'; }
};

// Parses the last 200 bytes of a stored recording. Errors: wrong size, no
// "NUM" at offset 1 (the file has no trailer).
Result<RecordTrailer> ParseRecordTrailer(std::span<const char> trailer);

// Where an operator comment goes in a trailer: the old layout's 100-byte
// field (byte 99 is 'T'), the 93-byte field when offset 39 is 'I', else the
// 28-byte field at 43. Offsets are from the trailer start.
struct CommentField {
    std::size_t offset;
    std::size_t width;
};
CommentField CommentFieldOf(std::span<const char> trailer);

// --- Files ------------------------------------------------------------------

// True when the file ends in a trailer (keep mark, "NUM", "CMT", "ICID" and
// "IEXT" where the record manager's layout puts them); lets a sweep that
// resumes an interrupted store avoid appending a second one.
Result<bool> FileEndsWithTrailer(const std::filesystem::path& path);

// Writes the keep mark: 'N' when `keep`, else 'I', at end - 200. A file
// shorter than 200 bytes or without "NUM" after the mark is left unchanged and
// reported.
Status SetKeepMark(const std::filesystem::path& path, bool keep);

// Writes an operator comment (UTF-8) into the trailer's comment field
// (CommentFieldOf), blank-padded and cut to the field's width. The file never
// grows; a file without trailer is left unchanged and reported.
Status SetTrailerComment(const std::filesystem::path& path, std::string_view comment);

}  // namespace qv
