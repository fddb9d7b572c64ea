// The ODBC connection string for the outside SQL Server, from the values of
// SqlServerIni: DRIVER=<driver>;SERVER=<name>;UID=<user>;PWD=<password>; or,
// with Windows authentication, Trusted_Connection=Yes in place of UID and
// PWD; then `extra` as given (further attributes of the installation, such
// as a port). Every value from the settings goes through odbc::QuoteAttribute,
// so a ';' or '=' in a password can neither end its attribute nor add
// another. No initial database: the statements name their tables
// Norvanta.dbo.…, so the session's default database does not matter.
#pragma once

#include <string>
#include <string_view>

#include "common/sql_server_ini.h"

namespace qv {

// The driver that reaches SQL Server from Linux.
inline constexpr std::string_view kSqlServerOdbcDriver = "FreeTDS";

std::string SqlServerConnectionString(const SqlServerSettings& sql, std::string_view driver = kSqlServerOdbcDriver,
                                      std::string_view extra = {});

}  // namespace qv
