// SqlServerIni `sql server.ini` in the DataFolder: the connection settings of
// the optional SQL Server database. Four lines of Windows-1251 text, each
// ended by CR LF, in this order:
//   "servername = " server name
//   "windows authorization = " "true" or "false"
//   "user = " user name
//   "password = " password
// An empty server name means no SQL Server.
//
// How: the reader splits the text into lines (LF, an optional CR before it)
// and each line at its first '=' into key and value, both trimmed of
// characters 0 to 32; keys are matched whole and exactly, the first line of a
// key wins, unknown keys and lines without '=' are ignored, and an '=' inside
// a value is kept. All four keys must be present. The writer refuses values
// holding control characters (a line break would forge another key) and
// writes through a temporary name, mode 0600.
//
// The password: the programs write it in its protected form
// (WriteProtectedSqlServerIni, common/sql_password.h) and read it as it
// stands; the record manager and the server recover the clear password with
// RevealSqlPassword where they need it. A clear value of an older
// installation reads as it is.
//
// Limits: files above 64 KiB are refused.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/sql_password.h"
#include "platform/result.h"

namespace qv {

inline constexpr std::string_view kSqlServerIniName = "sql server.ini";

// Texts are UTF-8 in memory.
struct SqlServerSettings {
    std::string serverName;
    bool windowsAuthorization = false;
    std::string user;
    std::string password;

    friend bool operator==(const SqlServerSettings&, const SqlServerSettings&) = default;
};

// Parses the file's bytes (Windows-1251); an error names a missing key.
Result<SqlServerSettings> ParseSqlServerIni(std::string_view bytes);
// The four lines as Windows-1251 bytes; an error for a value with a control character.
Result<std::string> FormatSqlServerIni(const SqlServerSettings& settings);

Result<SqlServerSettings> ReadSqlServerIni(const std::filesystem::path& file);
// Writes the values as given (the password as it is to stand in the file).
Status WriteSqlServerIni(const std::filesystem::path& file, const SqlServerSettings& settings);
// Writes them with `settings.password`, a clear password, protected under `key`.
Status WriteProtectedSqlServerIni(const std::filesystem::path& file, SqlServerSettings settings,
                                  const SqlPasswordKey& key);

}  // namespace qv
