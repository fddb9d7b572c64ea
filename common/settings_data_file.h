// SettingsDataFile `data` in the DataFolder: the users with their passwords,
// rights and allowed internal numbers, and the general settings. The server
// writes it whole; the server, the record manager and the capture service
// read it in the same order.
//
// Layout (no header; integers 32-bit little-endian signed; a flag is one byte):
//   user count N; N users: name, password, allowed internal numbers,
//   description (strings), active, listening, settings, deletion (flags);
//   storage root (string); minimum length (int); number source (int);
//   billing folder (string); record rule (int); exclusion list (string);
//   inclusion list (string); ZM target format, other target format (format
//   blocks); retention days (int); quota percent (int); transfer split (flag);
//   hide list (string); logging (flag); database in use (flag);
//   database folder (string).
// A string is an int32 length L and L bytes of Windows-1251 text, byte i
// XORed with byte (i mod 22) of kSettingsScramble; the text ends at its first
// zero byte. A format block is an int32 E and 18 + E bytes: a WAVEFORMATEX
// (tag, channels, rate, byte rate, block alignment, bits, extra size) and E
// extra bytes.
//
// How: one decoder walks the layout over a buffer; every count and length is
// checked against the bytes left, so a truncated file or an absurd value is an
// error naming the field, never an over-read or a huge allocation. Texts are
// UTF-8 in memory. The file is written to a temporary name and renamed into
// place, mode 0600, so no reader sees half a file.
//
// Limits: bytes after the last field are ignored. Passwords are stored as the
// caller gives them (see common/password.h for the hashed form).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/audio/wave_format.h"
#include "platform/result.h"

namespace qv {

inline constexpr std::string_view kSettingsDataFileName = "data";

// The scramble table shared by the writer and every reader.
inline constexpr std::array<std::uint8_t, 22> kSettingsScramble = {
    0x5A, 0xC3, 0x17, 0x9E, 0x42, 0xB8, 0x6D, 0x01, 0xF4, 0x2B, 0x90,
    0x7C, 0xE5, 0x38, 0xA6, 0x0F, 0xD1, 0x63, 0x8A, 0x24, 0xBF, 0x4E};

// XORs `bytes` with the table, in place (scrambling and unscrambling are the same).
void ScrambleSettingsBytes(std::span<char> bytes);

// A target format as the settings file stores it: the format block with its
// cbSize field kept as written, apart from the extra bytes the block's length
// prefix counts (the two need not agree, and a save writes both back as read).
struct TargetFormat : audio::WaveFormat {
    std::uint16_t cbSize = 0;

    // The recorders' own formats, stored unconverted: 8-bit PCM mono 8000 Hz
    // (ZM, ZM4) and two-channel A-law 8000 Hz (every other kind).
    static TargetFormat ZmRecorderFormat();
    static TargetFormat OtherRecorderFormat();

    // The 18 + extra.size() bytes of the block.
    std::string Encode() const;
    // A block of at least 18 bytes; bytes after the header are the extra bytes.
    static Result<TargetFormat> Decode(std::string_view block);

    friend bool operator==(const TargetFormat&, const TargetFormat&) = default;
};

struct UserData {
    std::string name;
    std::string password;      // hash (common/password.h) or a legacy clear password
    std::string allowedLines;  // allowed internal numbers, a number-list text; empty = not restricted
    std::string description;
    std::uint8_t active = 0;
    std::uint8_t listening = 0;  // online listening allowed
    std::uint8_t settings = 0;   // settings change allowed
    std::uint8_t deletion = 0;   // record deletion allowed

    friend bool operator==(const UserData&, const UserData&) = default;
};

// Every field of the file, in file order. The defaults are a new
// installation's: no users, no age or quota limit, the recorders' formats.
struct SettingsData {
    std::vector<UserData> users;  // users[0] is the administrator
    std::string storageRoot;      // the folder that holds VoiceData
    std::int32_t minimumLength = 0;  // seconds
    std::int32_t numberSource = 0;   // 0, 1 billing product, 2, 3 CTI helper
    std::string billingFolder;
    std::int32_t recordRule = 0;  // 0: all but the exclusion list; 1: only the inclusion list
    std::string exclusionList;
    std::string inclusionList;
    TargetFormat zmTargetFormat = TargetFormat::ZmRecorderFormat();
    TargetFormat otherTargetFormat = TargetFormat::OtherRecorderFormat();
    std::int32_t retentionDays = 0;   // 0 = no age limit
    std::int32_t quotaPercent = 100;  // 100 = no quota
    std::uint8_t transferSplit = 0;
    std::string hideList;
    std::uint8_t logging = 0;
    std::uint8_t databaseInUse = 0;
    std::string databaseFolder;  // folder of the records database

    friend bool operator==(const SettingsData&, const SettingsData&) = default;
};

// The whole file; an error names the field where it is truncated or absurd.
Result<SettingsData> DecodeSettingsData(std::string_view bytes);
std::string EncodeSettingsData(const SettingsData& data);

// The capture service's reader: the number source, which comes after the
// users, the storage root and the minimum length; the rest of the file is not
// looked at. The same decoder, stopped early.
Result<std::int32_t> DecodeNumberSource(std::string_view bytes);

// File forms of the above.
Result<SettingsData> ReadSettingsDataFile(const std::filesystem::path& file);
Result<std::int32_t> ReadNumberSource(const std::filesystem::path& file);
Status WriteSettingsDataFile(const std::filesystem::path& file, const SettingsData& data);

}  // namespace qv
