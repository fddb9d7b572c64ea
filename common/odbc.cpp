#include "common/odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace qv::odbc {

namespace {

// UTF-8 to UTF-16; a byte that does not start a valid sequence becomes U+FFFD.
std::vector<SQLWCHAR> ToWide(std::string_view text) {
    std::vector<SQLWCHAR> out;
    out.reserve(text.size() + 1);
    auto put = [&](std::uint32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<SQLWCHAR>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<SQLWCHAR>(cp));
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        std::uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c >> 6) != 2) valid = false;
            else cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            put(0xFFFD);
            ++i;
            continue;
        }
        put(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    out.push_back(0);
    return out;
}

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string_view secret) {
    std::string text;
    for (SQLSMALLINT record = 1; record <= 5; ++record) {
        SQLCHAR state[6] = {};
        SQLCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length)))
            break;
        if (!text.empty()) text += "; ";
        text += std::string(reinterpret_cast<char*>(state)) + " " + OneLine(reinterpret_cast<char*>(message));
    }
    if (text.empty()) text = "no diagnostics from the driver";
    // Drivers do not echo the password; make sure of it.
    if (!secret.empty())
        for (std::size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), "***");
    return text;
}

}  // namespace

std::string OneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string QuoteAttribute(std::string_view value) {
    const bool plain = value.find_first_of(";{}=") == std::string_view::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

OdbcEnvironment::OdbcEnvironment() {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return;
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return;
    }
    env_ = env;
}

OdbcEnvironment::~OdbcEnvironment() {
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

Result<std::unique_ptr<OdbcConnection>> OdbcConnection::Connect(const OdbcEnvironment& env,
                                                                    const std::string& connectionString,
                                                                    std::chrono::seconds loginTimeout,
                                                                    std::string_view secret) {
    if (!env.ok()) return Fail("no ODBC environment");
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env.handle(), &dbc)))
        return Fail("no ODBC connection handle: " + Diagnostics(SQL_HANDLE_ENV, env.handle(), secret));
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(loginTimeout.count()), 0);
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(loginTimeout.count()), 0);
    std::vector<SQLCHAR> in(connectionString.begin(), connectionString.end());
    in.push_back(0);
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    std::fill(in.begin(), in.end(), 0);
    if (!SQL_SUCCEEDED(rc)) {
        std::string why = Diagnostics(SQL_HANDLE_DBC, dbc, secret);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return Fail("connection failed: " + why);
    }
    return std::unique_ptr<OdbcConnection>(new OdbcConnection(dbc, std::string(secret)));
}

OdbcConnection::~OdbcConnection() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

// A prepared statement and the buffers bound to it, which must live until it
// has run.
struct OdbcConnection::Bound {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::vector<std::vector<SQLWCHAR>> wide;
    std::vector<SQLINTEGER> ints;
    std::vector<SQL_TIMESTAMP_STRUCT> stamps;
    std::vector<SQLLEN> lengths;
    ~Bound() {
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
};

Status OdbcConnection::Prepare(const std::string& sql, const std::vector<Value>& params,
                               std::chrono::seconds queryTimeout, Bound& bound) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &bound.stmt))) {
        bound.stmt = SQL_NULL_HSTMT;
        return Fail("no statement handle: " + Diagnostics(SQL_HANDLE_DBC, dbc_, secret_));
    }
    SQLHSTMT stmt = bound.stmt;
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(queryTimeout.count()), 0);

    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    if (!SQL_SUCCEEDED(SQLPrepare(stmt, text.data(), SQL_NTS)))
        return Fail("statement not prepared: " + Diagnostics(SQL_HANDLE_STMT, stmt, secret_));

    auto& wide = bound.wide;
    auto& ints = bound.ints;
    auto& stamps = bound.stamps;
    auto& lengths = bound.lengths;
    wide.resize(params.size());
    ints.resize(params.size());
    stamps.resize(params.size());
    lengths.resize(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        if (const auto* s = std::get_if<std::string>(&params[i])) {
            wide[i] = ToWide(*s);
            const SQLULEN chars = std::max<SQLULEN>(wide[i].size() - 1, 1);
            lengths[i] = static_cast<SQLLEN>((wide[i].size() - 1) * sizeof(SQLWCHAR));
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, chars, 0, wide[i].data(),
                                  static_cast<SQLLEN>(wide[i].size() * sizeof(SQLWCHAR)), &lengths[i]);
        } else if (const auto* n = std::get_if<std::int32_t>(&params[i])) {
            ints[i] = *n;
            lengths[i] = 0;
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ints[i], 0,
                                  &lengths[i]);
        } else {
            const DateTime& d = std::get<DateTime>(params[i]);
            stamps[i] = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(d.year),   static_cast<SQLUSMALLINT>(d.month),
                                             static_cast<SQLUSMALLINT>(d.day),    static_cast<SQLUSMALLINT>(d.hour),
                                             static_cast<SQLUSMALLINT>(d.minute), static_cast<SQLUSMALLINT>(d.second),
                                             0};
            lengths[i] = sizeof(SQL_TIMESTAMP_STRUCT);
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                                  &stamps[i], sizeof(SQL_TIMESTAMP_STRUCT), &lengths[i]);
        }
        if (!SQL_SUCCEEDED(rc))
            return Fail("parameter " + std::to_string(i + 1) +
                        " not bound: " + Diagnostics(SQL_HANDLE_STMT, stmt, secret_));
    }
    return {};
}

Result<std::int64_t> OdbcConnection::Execute(const std::string& sql, const std::vector<Value>& params,
                                             std::chrono::seconds queryTimeout) {
    Bound bound;
    if (auto prepared = Prepare(sql, params, queryTimeout, bound); !prepared) return tl::unexpected(prepared.error());
    const SQLRETURN rc = SQLExecute(bound.stmt);
    if (rc == SQL_NO_DATA) return 0;  // an INSERT ... SELECT that selected nothing
    if (!SQL_SUCCEEDED(rc)) return Fail("statement failed: " + Diagnostics(SQL_HANDLE_STMT, bound.stmt, secret_));
    SQLLEN changed = 0;
    SQLRowCount(bound.stmt, &changed);
    return static_cast<std::int64_t>(changed);
}

Result<bool> OdbcConnection::HasRow(const std::string& sql, const std::vector<Value>& params,
                                    std::chrono::seconds queryTimeout) {
    Bound bound;
    if (auto prepared = Prepare(sql, params, queryTimeout, bound); !prepared) return tl::unexpected(prepared.error());
    SQLRETURN rc = SQLExecute(bound.stmt);
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc)) return Fail("query failed: " + Diagnostics(SQL_HANDLE_STMT, bound.stmt, secret_));
    rc = SQLFetch(bound.stmt);
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc)) return Fail("query failed: " + Diagnostics(SQL_HANDLE_STMT, bound.stmt, secret_));
    return true;
}

}  // namespace qv::odbc
