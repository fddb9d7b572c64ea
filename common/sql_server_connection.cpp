#include "common/sql_server_connection.h"

#include "common/odbc.h"

namespace qv {

std::string SqlServerConnectionString(const SqlServerSettings& sql, std::string_view driver, std::string_view extra) {
    std::string text = "DRIVER=" + odbc::QuoteAttribute(driver) + ";SERVER=" + odbc::QuoteAttribute(sql.serverName) + ";";
    if (sql.windowsAuthorization) text += "Trusted_Connection=Yes;";
    else text += "UID=" + odbc::QuoteAttribute(sql.user) + ";PWD=" + odbc::QuoteAttribute(sql.password) + ";";
    return text + std::string(extra);
}

}  // namespace qv
