// The outside SQL Server rows: each CallRow of a stored recording also
// becomes one row of Norvanta.dbo.Records per channel of Norvanta.dbo.Channels
// whose Name is the line name, written by position:
//   1 the channel's IDC; 2 start date-time (DATE, TIME); 3 duration in
//   seconds; 4 0; 5 1; 6 path below VoiceData, DATE "\" line name hhmmss
//   ".wav" (the line name as it is, not as the file name spells it); 7-10 0;
//   11 " "; 12 EXT; 13 line name; 14-15 0; 16 NUMBER; 17 CALLERID; 18 1;
//   19 0; 20 0.
// A line name that no channel has gives no row; one that two channels share
// gives two.
//
// How: one statement, INSERT INTO Norvanta.dbo.Records SELECT IDC, ?, ...
// FROM Norvanta.dbo.Channels WHERE Name = ?, with every value bound as a
// parameter. Each insert opens its own ODBC connection (login time-out a few
// seconds, so an unreachable server holds a mover up only briefly). The
// connection string comes from SqlServerIni's values through a builder; the
// default reaches SQL Server through the ODBC driver named FreeTDS.
//
// Limits: failures are returned to the caller (who logs them and spools the
// rows an unreachable server missed, see ServerRowSpool); nothing is retried
// here. The password is put into the connection string for the
// connect only and appears in no error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/calls_table.h"
#include "common/sql_server_ini.h"
#include "common/odbc.h"
#include "common/sql_server_connection.h"
#include "platform/result.h"

namespace qvmanager {

inline constexpr std::string_view kServerRowStatement =
    "INSERT INTO Norvanta.dbo.Records SELECT IDC, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? "
    "FROM Norvanta.dbo.Channels WHERE Name = ?";

namespace odbc = qv::odbc;

// The default builder's connection string (common/sql_server_connection.h).
using qv::SqlServerConnectionString;

// Values 2 to 20 of the row for `row` (its TIME and LENGTH "hh:mm:ss"), then
// the line name for the condition: 20 parameters.
std::vector<odbc::Value> ServerRowParameters(const qv::CallRow& row);

// "yyyymmdd\<line name>hhmmss.wav".
std::string ServerRowPath(const qv::CallRow& row);

// Hours, minutes and seconds of an "hh:mm:ss" text (hours may be longer) in seconds.
std::int64_t LengthSeconds(std::string_view length);

// What one attempt at a server row came to.
enum class ServerInsert { Written, Unreachable, Refused };
struct ServerInsertResult {
    ServerInsert outcome = ServerInsert::Written;
    std::int64_t rows = 0;   // Written: how many rows the server took
    std::string error;       // otherwise: why (never the password)
};

class ServerRowWriter {
public:
    using ConnectionStringBuilder = std::function<std::string(const qv::SqlServerSettings&)>;

    // `installRoot`: where the SQL password key is (sql_password.h); a stored
    // password in its protected form is recovered under it for each
    // connection and wiped once the connection is made.
    explicit ServerRowWriter(ConnectionStringBuilder builder = {},
                             std::chrono::seconds loginTimeout = std::chrono::seconds(5),
                             std::filesystem::path installRoot = {});

    // Inserts the rows of `row`; how many the server took (0: no channel of that name).
    qv::Result<std::int64_t> Insert(const qv::SqlServerSettings& sql, const qv::CallRow& row);
    // The same, telling an unreachable server (no connection, or the
    // connection lost, SQLSTATE class 08) from a refused statement.
    ServerInsertResult TryInsert(const qv::SqlServerSettings& sql, const qv::CallRow& row);

private:
    odbc::OdbcEnvironment env_;
    ConnectionStringBuilder builder_;
    std::chrono::seconds loginTimeout_;
    std::filesystem::path installRoot_;
};

}  // namespace qvmanager
