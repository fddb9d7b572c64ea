#include "manager/database/server_rows.h"

#include "common/sql_password.h"

#include <algorithm>
#include <charconv>

namespace qvmanager {

namespace {

int Digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    if (at + count > text.size()) return 0;
    std::from_chars(text.data() + at, text.data() + at + count, value);
    return value;
}

}  // namespace

std::int64_t LengthSeconds(std::string_view length) {
    // "hh:mm:ss" with the hours possibly longer than two digits.
    const std::size_t first = length.find(':');
    if (first == std::string_view::npos || length.size() < first + 6) return 0;
    std::int64_t hours = 0;
    std::from_chars(length.data(), length.data() + first, hours);
    return hours * 3600 + Digits(length, first + 1, 2) * 60 + Digits(length, first + 4, 2);
}

std::string ServerRowPath(const qv::CallRow& row) {
    std::string digits;
    for (char c : row.time)
        if (c != ':') digits += c;
    return row.date + "\\" + row.co + digits + ".wav";
}

std::vector<odbc::Value> ServerRowParameters(const qv::CallRow& row) {
    const odbc::DateTime start{Digits(row.date, 0, 4), Digits(row.date, 4, 2), Digits(row.date, 6, 2),
                               Digits(row.time, 0, 2), Digits(row.time, 3, 2), Digits(row.time, 6, 2)};
    using I = std::int32_t;
    return {start,
            static_cast<I>(LengthSeconds(row.length)),
            I{0},
            I{1},
            ServerRowPath(row),
            I{0},
            I{0},
            I{0},
            I{0},
            std::string(" "),
            row.ext,
            row.co,
            I{0},
            I{0},
            row.number,
            row.callerId,
            I{1},
            I{0},
            I{0},
            row.co};
}

ServerRowWriter::ServerRowWriter(ConnectionStringBuilder builder, std::chrono::seconds loginTimeout,
                                 std::filesystem::path installRoot)
    : builder_(std::move(builder)), loginTimeout_(loginTimeout), installRoot_(std::move(installRoot)) {
    if (!builder_) builder_ = [](const qv::SqlServerSettings& sql) { return SqlServerConnectionString(sql); };
}

qv::Result<std::int64_t> ServerRowWriter::Insert(const qv::SqlServerSettings& sql, const qv::CallRow& row) {
    ServerInsertResult result = TryInsert(sql, row);
    if (result.outcome == ServerInsert::Written) return result.rows;
    return qv::Fail(result.error);
}

ServerInsertResult ServerRowWriter::TryInsert(const qv::SqlServerSettings& stored, const qv::CallRow& row) {
    // The settings hold the password as `sql server.ini` does; the clear one
    // exists only while the connection is made. A password that cannot be
    // recovered counts as an unreachable server: the row waits in the spool.
    auto clear = qv::RevealSqlPassword(stored.password, installRoot_);
    if (!clear) return {ServerInsert::Unreachable, 0, clear.error().message};
    qv::SqlServerSettings sql = stored;
    sql.password = std::move(*clear);
    std::string connection = builder_(sql);
    auto connected = odbc::OdbcConnection::Connect(env_, connection, loginTimeout_, sql.password);
    std::fill(connection.begin(), connection.end(), '\0');
    std::fill(sql.password.begin(), sql.password.end(), '\0');
    if (!connected) return {ServerInsert::Unreachable, 0, connected.error().message};
    auto done = (*connected)->Execute(std::string(kServerRowStatement), ServerRowParameters(row));
    if (done) return {ServerInsert::Written, *done, {}};
    // SQLSTATE 08xxx: the connection went away under the statement.
    const bool lost = done.error().message.rfind("statement failed: 08", 0) == 0;
    return {lost ? ServerInsert::Unreachable : ServerInsert::Refused, 0, done.error().message};
}

}  // namespace qvmanager
