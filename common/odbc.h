// A thin layer over ODBC (unixODBC) for the outside SQL Server: the record
// manager's rows and the console server's channel names. Connect with a
// connection string, run one statement with bound parameters, tell whether a
// query returns a row, read the driver's diagnostics.
//
// How: OdbcEnvironment is one ODBC 3 environment for the process; each
// OdbcConnection is one SQLDriverConnect (no prompt, a login time-out) and is
// disconnected when destroyed. Execute prepares the statement, binds every
// parameter by its type (texts as UTF-16 wide characters, so any line name
// reaches the server unchanged; integers; date-times) and executes it.
// Errors carry the SQLSTATE and the driver's message, never the connection
// string.
//
// Limits: parameters only; of a result set only whether it has a row; a
// connection is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace qv::odbc {

struct DateTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// One statement parameter: a text (UTF-8), an integer or a date-time.
using Value = std::variant<std::string, std::int32_t, DateTime>;

// A connection-string attribute value as it is, or in braces with "}"
// doubled when it holds ';', '{', '}', '=' or blanks at either end, so no
// value can end the attribute or add another one. Plain values stay plain:
// some drivers (PostgreSQL's) take braces as part of the value.
std::string QuoteAttribute(std::string_view value);

// A driver's diagnostic text as one line: CR, LF and tab become blanks,
// trailing blanks go.
std::string OneLine(std::string_view text);

class OdbcEnvironment {
public:
    OdbcEnvironment();
    ~OdbcEnvironment();
    OdbcEnvironment(const OdbcEnvironment&) = delete;
    OdbcEnvironment& operator=(const OdbcEnvironment&) = delete;

    bool ok() const { return env_ != nullptr; }
    void* handle() const { return env_; }

private:
    void* env_ = nullptr;
};

class OdbcConnection {
public:
    // `secret`: a text to blank out of any diagnostic (the password).
    static Result<std::unique_ptr<OdbcConnection>> Connect(const OdbcEnvironment& env,
                                                               const std::string& connectionString,
                                                               std::chrono::seconds loginTimeout,
                                                               std::string_view secret = {});
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Runs `sql` with `params` bound to its markers in order; the number of
    // rows it changed.
    Result<std::int64_t> Execute(const std::string& sql, const std::vector<Value>& params,
                                     std::chrono::seconds queryTimeout = std::chrono::seconds(30));
    // Runs the query `sql` with `params` bound the same way; whether it
    // returned at least one row.
    Result<bool> HasRow(const std::string& sql, const std::vector<Value>& params,
                        std::chrono::seconds queryTimeout = std::chrono::seconds(30));

private:
    struct Bound;
    // Prepares `sql` on a new statement and binds `params` into `bound`.
    Status Prepare(const std::string& sql, const std::vector<Value>& params, std::chrono::seconds queryTimeout,
                   Bound& bound);
    OdbcConnection(void* dbc, std::string secret) : dbc_(dbc), secret_(std::move(secret)) {}
    void* dbc_;
    std::string secret_;
};

}  // namespace qv::odbc
