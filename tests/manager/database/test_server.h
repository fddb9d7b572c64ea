// The test database standing in for the outside SQL Server: PostgreSQL with
// the database norvanta, schema dbo, tables channels and records, started by
// scripts/test-services. Tests connect with $QV_TEST_ODBC, by default the
// data source "DSN=QuorvoxTest" that the script defines. Tests running at the
// same time share the tables, so each uses line names of its own (Unique()).
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/odbc.h"

namespace qvmanager::test {

namespace odbc = qv::odbc;

inline std::string TestOdbcConnectionString() {
    const char* env = std::getenv("QV_TEST_ODBC");
    return env && *env ? env : "DSN=QuorvoxTest";
}

// A line name no other test process uses: prefix + pid + counter (at most 16 characters).
inline std::string Unique(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return (prefix + std::to_string(::getpid() % 100000) + "-" + std::to_string(counter++)).substr(0, 16);
}

class TestServer {
public:
    TestServer() {
        auto connected = odbc::OdbcConnection::Connect(env_, TestOdbcConnectionString(), std::chrono::seconds(10));
        if (connected) connection_ = std::move(*connected);
        else error_ = connected.error().message;
    }

    // Empty when connected; else why not (the data source is missing when
    // scripts/test-services has not run).
    const std::string& error() const { return error_; }
    bool missingDataSource() const { return error_.find("IM002") != std::string::npos; }

    std::int64_t Exec(const std::string& sql, const std::vector<odbc::Value>& params = {}) {
        auto done = connection_->Execute(sql, params);
        EXPECT_TRUE(done) << sql << ": " << (done ? "" : done.error().message);
        return done.value_or(-1);
    }

    // Every value of every row as text (NULL as "<null>").
    std::vector<std::vector<std::string>> Query(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_DBC, env_.handle(), &dbc);
        std::string cs = TestOdbcConnectionString();
        if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                            SQL_DRIVER_NOPROMPT))) {
            ADD_FAILURE() << "query connection failed";
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            return rows;
        }
        SQLHSTMT st = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        if (SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(st, &columns);
            while (SQL_SUCCEEDED(SQLFetch(st))) {
                std::vector<std::string> row;
                for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                    char buffer[1024];
                    SQLLEN length = 0;
                    SQLGetData(st, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
                    row.push_back(length == SQL_NULL_DATA ? "<null>" : std::string(buffer));
                }
                rows.push_back(std::move(row));
            }
        } else {
            ADD_FAILURE() << "query failed: " << sql;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return rows;
    }

    void AddChannel(int idc, const std::string& name) {
        Exec("INSERT INTO dbo.channels (idc, name) VALUES (?, ?)", {std::int32_t{idc}, name});
        names_.push_back(name);
    }

    // The rows written for `lineName`, ordered by IDC.
    std::vector<std::vector<std::string>> RecordsOf(const std::string& lineName) {
        std::string quoted;
        for (char c : lineName) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return Query("SELECT * FROM dbo.records WHERE line_name = '" + quoted + "' ORDER BY idc");
    }

    ~TestServer() {
        if (!connection_) return;
        for (const std::string& name : names_) {
            (void)connection_->Execute("DELETE FROM dbo.records WHERE line_name = ?", {name});
            (void)connection_->Execute("DELETE FROM dbo.channels WHERE name = ?", {name});
        }
    }

    // Forget this name too at the end (rows written for a line without channel).
    void Track(const std::string& name) { names_.push_back(name); }

private:
    odbc::OdbcEnvironment env_;
    std::unique_ptr<odbc::OdbcConnection> connection_;
    std::string error_;
    std::vector<std::string> names_;
};

// Fails when the data source is not defined (scripts/test-services defines
// it, and the test script runs that) or cannot be reached.
#define QV_REQUIRE_TEST_SERVER(server)                                                                        \
    do {                                                                                                      \
        ASSERT_FALSE((server).missingDataSource())                                                            \
            << "no test database (run scripts/test-services): " << (server).error();                         \
        ASSERT_TRUE((server).error().empty()) << "test database unreachable: " << (server).error();          \
    } while (0)

}  // namespace qvmanager::test
