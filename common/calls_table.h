// CallsTable: the table `calls` of the records database Records.db (SQLite),
// one CallRow per stored recording (or per segment or extension of one): CO,
// DATE "yyyymmdd", TIME "hh:mm:ss", LENGTH, EXT, IEXT (0 whole or first part,
// 1 later segment, 2 further row), NUMBER, CALLERID, COMMENT, NOTAUTODEL; index
// calls_date_time_co on (DATE, TIME, CO). Texts are UTF-8.
// One CallsTable is one SQLite connection in WAL mode with a busy timeout;
// every statement binds its values; writes go through a Transaction whose
// commit is checked.
// Limits: one thread at a time per CallsTable; one writer of the file per
// process (manager/database/call_row_writer.h). WAL needs a local filesystem.
// Columns and connection settings: docs/manager.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

struct sqlite3;

namespace qv {

inline constexpr std::string_view kRecordsDbName = "Records.db";

struct CallRow {
    std::string co;
    std::string date;    // yyyymmdd
    std::string time;    // hh:mm:ss
    std::string length;  // hh:mm:ss
    std::string ext;
    int iext = 0;
    std::string number;
    std::string callerId;
    std::string comment = " ";
    int notAutoDel = 0;

    friend bool operator==(const CallRow&, const CallRow&) = default;
};

// The columns retention and the recovery of an interrupted store look rows up by.
struct CallKey {
    std::string date, time, co;
    std::optional<int> iext = std::nullopt;  // set: only rows of this IEXT (deletion)
    friend bool operator==(const CallKey&, const CallKey&) = default;
};

// The rows a record query asks for (CallsTable::ForEachInPeriod).
struct CallPeriod {
    std::string fromDate, fromTime;  // yyyymmdd, hh:mm:ss
    std::string toDate, toTime;
    std::optional<std::vector<std::string>> lines;    // CO one of these
    std::optional<std::vector<std::string>> numbers;  // NUMBER or CALLERID one of these
};

// A time or length of the form "hh mm ss" (or any 8 characters) with ':'
// put at its characters 3 and 6; other texts are returned unchanged.
std::string WithTimeColons(std::string_view text);

// Whole seconds as "hh:mm:ss"; 75 gives "00:01:15", 360000 "100:00:00".
std::string FormatCallLength(std::uint64_t seconds);

// Records.db in `folder`.
std::filesystem::path RecordsDbPath(const std::filesystem::path& folder);

class CallsTable {
public:
    enum class OpenMode {
        Create,    // creates the file and the schema when missing
        Existing,  // the file must exist; a missing table or index is added
        ReadOnly,  // the file must exist; nothing is written
    };

    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{10000};

    static Result<CallsTable> Open(const std::filesystem::path& file, OpenMode mode,
                                   std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);

    CallsTable(CallsTable&&) noexcept;
    CallsTable& operator=(CallsTable&&) noexcept;
    ~CallsTable();

    const std::filesystem::path& path() const { return path_; }

    // Holds the connection's page cache to about `kib` KiB (pages a running
    // transaction needs are kept even beyond it).
    Status LimitPageCache(std::size_t kib);
    // The bytes the connection's page cache holds now.
    std::int64_t PageCacheBytes() const;

    // One write transaction. Destroying an uncommitted one rolls it back.
    class Transaction {
    public:
        Transaction(Transaction&&) noexcept;
        ~Transaction();

        Status Insert(const CallRow& row);
        // Inserts unless a row with the same DATE, TIME and CO exists; true when inserted.
        Result<bool> InsertIfAbsent(const CallRow& row);
        // Deletes the rows with this DATE, TIME and CO (and IEXT when the key
        // has one); the number deleted.
        Result<int> Delete(const CallKey& key);
        // Sets COMMENT, or NOTAUTODEL, on the rows with this DATE, TIME and
        // CO; the number changed.
        Result<int> SetComment(const CallKey& key, std::string_view comment);
        Result<int> SetNotAutoDel(const CallKey& key, int notAutoDel);
        Status Commit();

    private:
        friend class CallsTable;
        explicit Transaction(CallsTable& table) : table_(&table) {}
        CallsTable* table_;
        bool open_ = true;
    };
    Result<Transaction> Begin();

    // Convenience: the rows in one transaction.
    Status InsertAll(const std::vector<CallRow>& rows);

    // Reading. `date` empty: every row. Rows in insertion order.
    Result<std::vector<CallRow>> Select(std::string_view date = {}) const;
    Result<bool> Exists(const CallKey& key) const;
    // The keys of the rows of day `date` that carry NOTAUTODEL != 0.
    Result<std::vector<CallKey>> KeptOn(std::string_view date) const;
    Result<std::int64_t> Count() const;

    // The period query of the record queries (console and web): the rows
    // from fromDate fromTime to toDate toTime, both included: DATE between
    // the two dates (as text), TIME not before fromTime on fromDate and not
    // after toTime on toDate; with `lines`, only rows whose CO is one of them;
    // with `numbers`, only rows whose NUMBER or CALLERID is one of them.
    // Ordered by DATE, TIME (in the order of the index, so rows of the same
    // second come by CO). Every value is bound: each list goes in as one JSON
    // array parameter (`IN (SELECT value FROM json_each(?))`), so a list of
    // any length is one statement and its texts never reach the SQL.
    Status ForEachInPeriod(const CallPeriod& period, const std::function<void(const CallRow&)>& each) const;

    // The period alone (ForEachInPeriod without lists), gathered.
    Result<std::vector<CallRow>> SelectRange(std::string_view fromDate, std::string_view fromTime,
                                             std::string_view toDate, std::string_view toTime) const;
    // The period alone handed to `each` one by one (the row object is reused
    // between calls), without gathering them.
    Status ForEachInRange(std::string_view fromDate, std::string_view fromTime, std::string_view toDate,
                          std::string_view toTime, const std::function<void(const CallRow&)>& each) const;
    // The rows whose DATE lies between the two dates, both included.
    Result<std::vector<CallRow>> SelectDays(std::string_view fromDate, std::string_view toDate) const;

private:
    CallsTable(std::filesystem::path path, sqlite3* db) : path_(std::move(path)), db_(db) {}
    Status Exec(const char* sql) const;
    std::string ErrorText(std::string_view what) const;

    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
};

}  // namespace qv
