#include "common/calls_table.h"

#include <sqlite3.h>

#include <functional>
#include <utility>

namespace qv {

namespace {

// SQLite's allocation statistics take one process-wide mutex on every
// allocation, on which many threads reading at once then queue; no program
// reads them. They can be switched off only before SQLite's first use, so
// this runs while the program starts, before main.
[[maybe_unused]] const bool kNoAllocationStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS calls ("
    "CO TEXT, \"DATE\" TEXT, \"TIME\" TEXT, LENGTH TEXT, EXT TEXT, IEXT INTEGER DEFAULT 0, "
    "NUMBER TEXT, CALLERID TEXT, COMMENT TEXT DEFAULT ' ', NOTAUTODEL INTEGER DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS calls_date_time_co ON calls(\"DATE\", \"TIME\", CO);";

constexpr const char* kColumns =
    "CO, \"DATE\", \"TIME\", LENGTH, EXT, IEXT, NUMBER, CALLERID, COMMENT, NOTAUTODEL";

// A prepared statement, finalized when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    void Text(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Int(int index, int value) { sqlite3_bind_int(stmt_, index, value); }
    int Step() { return sqlite3_step(stmt_); }
    std::string ColumnText(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }
    void ColumnTextInto(int column, std::string& out) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        if (text)
            out.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
        else
            out.clear();
    }
    int ColumnInt(int column) const { return sqlite3_column_int(stmt_, column); }
    std::int64_t ColumnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

void BindRow(Statement& st, const CallRow& row) {
    st.Text(1, row.co);
    st.Text(2, row.date);
    st.Text(3, row.time);
    st.Text(4, row.length);
    st.Text(5, row.ext);
    st.Int(6, row.iext);
    st.Text(7, row.number);
    st.Text(8, row.callerId);
    st.Text(9, row.comment);
    st.Int(10, row.notAutoDel);
}

// Fills `row` from the current result row, reusing its strings' storage.
void ReadRowInto(const Statement& st, CallRow& row) {
    st.ColumnTextInto(0, row.co);
    st.ColumnTextInto(1, row.date);
    st.ColumnTextInto(2, row.time);
    st.ColumnTextInto(3, row.length);
    st.ColumnTextInto(4, row.ext);
    row.iext = st.ColumnInt(5);
    st.ColumnTextInto(6, row.number);
    st.ColumnTextInto(7, row.callerId);
    st.ColumnTextInto(8, row.comment);
    row.notAutoDel = st.ColumnInt(9);
}

CallRow ReadRow(const Statement& st) {
    CallRow row;
    ReadRowInto(st, row);
    return row;
}

std::string TwoDigits(std::uint64_t value) {
    std::string text = std::to_string(value);
    return value < 10 ? "0" + text : text;
}

}  // namespace

std::string WithTimeColons(std::string_view text) {
    std::string out(text);
    if (out.size() == 8) out[2] = out[5] = ':';
    return out;
}

std::string FormatCallLength(std::uint64_t seconds) {
    return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds % 3600 / 60) + ":" + TwoDigits(seconds % 60);
}

std::filesystem::path RecordsDbPath(const std::filesystem::path& folder) {
    return folder / std::string(kRecordsDbName);
}

Result<CallsTable> CallsTable::Open(const std::filesystem::path& file, OpenMode mode,
                                    std::chrono::milliseconds busyTimeout) {
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
        case OpenMode::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
        case OpenMode::Existing: flags |= SQLITE_OPEN_READWRITE; break;
        case OpenMode::ReadOnly: flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX; break;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return Fail("cannot open " + file.string() + ": " + why);
    }
    CallsTable table(file, db);
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    sqlite3_extended_result_codes(db, 1);
    if (mode == OpenMode::ReadOnly) (void)table.Exec("PRAGMA mmap_size=1073741824;");
    if (mode != OpenMode::ReadOnly) {
        if (auto done = table.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"); !done)
            return tl::unexpected(done.error());
        if (auto done = table.Exec(kSchema); !done) return tl::unexpected(done.error());
    }
    return table;
}

CallsTable::CallsTable(CallsTable&& other) noexcept
    : path_(std::move(other.path_)), db_(std::exchange(other.db_, nullptr)) {}

CallsTable& CallsTable::operator=(CallsTable&& other) noexcept {
    if (this != &other) {
        sqlite3_close(db_);
        path_ = std::move(other.path_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

CallsTable::~CallsTable() { sqlite3_close(db_); }

std::string CallsTable::ErrorText(std::string_view what) const {
    return std::string(what) + " in " + path_.string() + ": " + sqlite3_errmsg(db_);
}

Status CallsTable::LimitPageCache(std::size_t kib) {
    // A negative cache_size counts KiB rather than pages.
    const std::string pragma = "PRAGMA cache_size=-" + std::to_string(kib == 0 ? 1 : kib) + ";";
    return Exec(pragma.c_str());
}

std::int64_t CallsTable::PageCacheBytes() const {
    int current = 0, highest = 0;
    if (sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0) != SQLITE_OK) return -1;
    return current;
}

Status CallsTable::Exec(const char* sql) const {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string why = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return Fail(path_.string() + ": " + why);
    }
    return {};
}

Result<CallsTable::Transaction> CallsTable::Begin() {
    if (auto begun = Exec("BEGIN IMMEDIATE"); !begun) return tl::unexpected(begun.error());
    return Transaction(*this);
}

CallsTable::Transaction::Transaction(Transaction&& other) noexcept
    : table_(other.table_), open_(std::exchange(other.open_, false)) {}

CallsTable::Transaction::~Transaction() {
    if (open_) (void)table_->Exec("ROLLBACK");
}

Status CallsTable::Transaction::Insert(const CallRow& row) {
    const std::string sql = std::string("INSERT INTO calls (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?)";
    Statement st(table_->db_, sql.c_str());
    if (!st.ok()) return Fail(table_->ErrorText("insert not prepared"));
    BindRow(st, row);
    if (st.Step() != SQLITE_DONE) return Fail(table_->ErrorText("insert failed"));
    return {};
}

Result<bool> CallsTable::Transaction::InsertIfAbsent(const CallRow& row) {
    auto exists = table_->Exists({row.date, row.time, row.co});
    if (!exists) return tl::unexpected(exists.error());
    if (*exists) return false;
    if (auto inserted = Insert(row); !inserted) return tl::unexpected(inserted.error());
    return true;
}

Result<int> CallsTable::Transaction::Delete(const CallKey& key) {
    Statement st(table_->db_, key.iext ? "DELETE FROM calls WHERE \"DATE\" = ? AND \"TIME\" = ? AND CO = ? AND IEXT = ?"
                                       : "DELETE FROM calls WHERE \"DATE\" = ? AND \"TIME\" = ? AND CO = ?");
    if (!st.ok()) return Fail(table_->ErrorText("delete not prepared"));
    st.Text(1, key.date);
    st.Text(2, key.time);
    st.Text(3, key.co);
    if (key.iext) st.Int(4, *key.iext);
    if (st.Step() != SQLITE_DONE) return Fail(table_->ErrorText("delete failed"));
    return sqlite3_changes(table_->db_);
}

namespace {

Result<int> UpdateRows(sqlite3* db, const char* sql, const CallKey& key,
                       const std::function<void(Statement&)>& bindValue) {
    Statement st(db, sql);
    if (!st.ok()) return Fail(std::string("update not prepared: ") + sqlite3_errmsg(db));
    bindValue(st);
    st.Text(2, key.date);
    st.Text(3, key.time);
    st.Text(4, key.co);
    if (st.Step() != SQLITE_DONE) return Fail(std::string("update failed: ") + sqlite3_errmsg(db));
    return sqlite3_changes(db);
}

}  // namespace

Result<int> CallsTable::Transaction::SetComment(const CallKey& key, std::string_view comment) {
    return UpdateRows(table_->db_, "UPDATE calls SET COMMENT = ?1 WHERE \"DATE\" = ?2 AND \"TIME\" = ?3 AND CO = ?4",
                      key, [&](Statement& st) { st.Text(1, comment); });
}

Result<int> CallsTable::Transaction::SetNotAutoDel(const CallKey& key, int notAutoDel) {
    return UpdateRows(table_->db_,
                      "UPDATE calls SET NOTAUTODEL = ?1 WHERE \"DATE\" = ?2 AND \"TIME\" = ?3 AND CO = ?4", key,
                      [&](Statement& st) { st.Int(1, notAutoDel); });
}

Status CallsTable::Transaction::Commit() {
    if (auto committed = table_->Exec("COMMIT"); !committed) return committed;  // the destructor rolls back
    open_ = false;
    return {};
}

Status CallsTable::InsertAll(const std::vector<CallRow>& rows) {
    auto tx = Begin();
    if (!tx) return tl::unexpected(tx.error());
    for (const CallRow& row : rows)
        if (auto inserted = tx->Insert(row); !inserted) return inserted;
    return tx->Commit();
}

Result<std::vector<CallRow>> CallsTable::Select(std::string_view date) const {
    std::string sql = std::string("SELECT ") + kColumns + " FROM calls";
    if (!date.empty()) sql += " WHERE \"DATE\" = ?";
    sql += " ORDER BY rowid";
    Statement st(db_, sql.c_str());
    if (!st.ok()) return Fail(ErrorText("select not prepared"));
    if (!date.empty()) st.Text(1, date);
    std::vector<CallRow> rows;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) rows.push_back(ReadRow(st));
    if (rc != SQLITE_DONE) return Fail(ErrorText("select failed"));
    return rows;
}

Result<bool> CallsTable::Exists(const CallKey& key) const {
    Statement st(db_, "SELECT 1 FROM calls WHERE \"DATE\" = ? AND \"TIME\" = ? AND CO = ? LIMIT 1");
    if (!st.ok()) return Fail(ErrorText("lookup not prepared"));
    st.Text(1, key.date);
    st.Text(2, key.time);
    st.Text(3, key.co);
    const int rc = st.Step();
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return Fail(ErrorText("lookup failed"));
}

Result<std::vector<CallKey>> CallsTable::KeptOn(std::string_view date) const {
    Statement st(db_, "SELECT \"DATE\", \"TIME\", CO FROM calls WHERE \"DATE\" = ? AND NOTAUTODEL <> 0");
    if (!st.ok()) return Fail(ErrorText("lookup not prepared"));
    st.Text(1, date);
    std::vector<CallKey> keys;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) keys.push_back({st.ColumnText(0), st.ColumnText(1), st.ColumnText(2)});
    if (rc != SQLITE_DONE) return Fail(ErrorText("lookup failed"));
    return keys;
}

Result<std::int64_t> CallsTable::Count() const {
    Statement st(db_, "SELECT COUNT(*) FROM calls");
    if (!st.ok() || st.Step() != SQLITE_ROW) return Fail(ErrorText("count failed"));
    return st.ColumnInt64(0);
}

namespace {

Result<std::vector<CallRow>> StepRows(Statement& st, const std::function<std::string(std::string_view)>& error) {
    std::vector<CallRow> rows;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) rows.push_back(ReadRow(st));
    if (rc != SQLITE_DONE) return Fail(error("select failed"));
    return rows;
}

}  // namespace

namespace {

// A JSON array of strings: the texts with '"', '\\' and control characters escaped.
std::string JsonArray(const std::vector<std::string>& items) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string json = "[";
    for (const std::string& item : items) {
        if (json.size() > 1) json += ',';
        json += '"';
        for (char c : item) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (u < 0x20) {
                json += "\\u00";
                json += kHex[u >> 4];
                json += kHex[u & 0xF];
            } else {
                json += c;
            }
        }
        json += '"';
    }
    return json + "]";
}

}  // namespace

Status CallsTable::ForEachInPeriod(const CallPeriod& period, const std::function<void(const CallRow&)>& each) const {
    std::string sql = std::string("SELECT ") + kColumns +
                      " FROM calls WHERE \"DATE\" >= ?1 AND \"DATE\" <= ?2"
                      " AND (\"DATE\" <> ?1 OR \"TIME\" >= ?3) AND (\"DATE\" <> ?2 OR \"TIME\" <= ?4)";
    if (period.lines) sql += " AND CO IN (SELECT value FROM json_each(?5))";
    if (period.numbers)
        sql += " AND (NUMBER IN (SELECT value FROM json_each(?6)) OR CALLERID IN (SELECT value FROM json_each(?6)))";
    sql += " ORDER BY \"DATE\", \"TIME\"";
    Statement st(db_, sql.c_str());
    if (!st.ok()) return Fail(ErrorText("select not prepared"));
    st.Text(1, period.fromDate);
    st.Text(2, period.toDate);
    st.Text(3, period.fromTime);
    st.Text(4, period.toTime);
    if (period.lines) st.Text(5, JsonArray(*period.lines));
    if (period.numbers) st.Text(6, JsonArray(*period.numbers));
    CallRow row;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        ReadRowInto(st, row);
        each(row);
    }
    if (rc != SQLITE_DONE) return Fail(ErrorText("select failed"));
    return {};
}

Status CallsTable::ForEachInRange(std::string_view fromDate, std::string_view fromTime, std::string_view toDate,
                                  std::string_view toTime, const std::function<void(const CallRow&)>& each) const {
    return ForEachInPeriod({std::string(fromDate), std::string(fromTime), std::string(toDate), std::string(toTime),
                            std::nullopt, std::nullopt},
                           each);
}

Result<std::vector<CallRow>> CallsTable::SelectRange(std::string_view fromDate, std::string_view fromTime,
                                                     std::string_view toDate, std::string_view toTime) const {
    std::vector<CallRow> rows;
    auto done = ForEachInRange(fromDate, fromTime, toDate, toTime, [&](const CallRow& row) { rows.push_back(row); });
    if (!done) return tl::unexpected(done.error());
    return rows;
}

Result<std::vector<CallRow>> CallsTable::SelectDays(std::string_view fromDate, std::string_view toDate) const {
    const std::string sql = std::string("SELECT ") + kColumns +
                            " FROM calls WHERE \"DATE\" >= ?1 AND \"DATE\" <= ?2 ORDER BY rowid";
    Statement st(db_, sql.c_str());
    if (!st.ok()) return Fail(ErrorText("select not prepared"));
    st.Text(1, fromDate);
    st.Text(2, toDate);
    return StepRows(st, [this](std::string_view what) { return ErrorText(what); });
}

}  // namespace qv
