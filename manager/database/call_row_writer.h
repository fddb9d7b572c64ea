// CallRowWriter: the record manager's one writer of Records.db. Movers hand
// it the rows of a stored recording, retention the keys of the rows of
// deleted recordings; its thread `CallRowWriter` applies what has queued up
// in one transaction and tells each caller how its part went.
//
// How: each request (the rows of one recording, or a list of keys) waits in
// a queue; the thread takes every queued request for the same database file
// (up to a cap), applies them in one BEGIN IMMEDIATE ... COMMIT and checks
// the commit. A failed batch is rolled back and each request is then tried
// on its own; a request that fails is tried again after a pause that doubles
// each time (busy database, full disk, file replaced), `attempts` times in
// all, each failure logged. Only then does the caller get the error - the
// mover logs the rows it could not write, so no row vanishes without a line
// in QVManager.log. The database is opened in the folder the caller names
// (the settings' database folder at that moment), creating the file and its
// schema when missing, and kept open until a request names another folder,
// a failure closes it, or another file has taken its name (a Records.db
// replaced under the running manager: noticed before the next batch,
// logged, and the new file opened).
//
// The connection's page cache is held to `pageCacheKib`: new rows go to the
// end of the table and of its index, so a batch reads and writes only the
// last pages of each, and a cache of SQLite's default size would fill with
// pages of earlier rows the writer never reads again (about 2 MB as the file
// grows, for as long as the program runs).
//
// Limits: callers wait for their request (a mover stays with its recording
// until its rows are committed, so a crash cannot lose a row of a recording
// already gone from TempData). Stop() finishes the queue first; requests
// after it fail at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "common/calls_table.h"
#include "manager/manager_log.h"
#include "platform/result.h"
#include "manager/manager_locks.h"

namespace qvmanager {

class CallRowWriter {
public:
    struct Options {
        int attempts = 5;
        std::chrono::milliseconds firstPause{200};
        std::size_t maxBatch = 512;  // requests per transaction
        std::chrono::milliseconds busyTimeout = qv::CallsTable::kDefaultBusyTimeout;
        std::size_t pageCacheKib = 128;
    };

    explicit CallRowWriter(ManagerLog& log) : CallRowWriter(log, Options{}) {}
    CallRowWriter(ManagerLog& log, Options options);
    ~CallRowWriter();  // Stop()
    CallRowWriter(const CallRowWriter&) = delete;
    CallRowWriter& operator=(const CallRowWriter&) = delete;

    // Inserts `rows` (of one recording) into Records.db in `folder`. With
    // `ifAbsent`, a row whose DATE, TIME and CO are already there is skipped
    // (a recording whose earlier store was interrupted). The number inserted.
    qv::Result<int> Insert(const std::filesystem::path& folder, std::vector<qv::CallRow> rows,
                           bool ifAbsent = false);

    // Deletes the rows of each key; the number deleted.
    qv::Result<int> Delete(const std::filesystem::path& folder, std::vector<qv::CallKey> keys);

    void Stop();

    // The bytes the connection's page cache held after the last batch (for
    // tests and benchmarks).
    std::int64_t pageCacheBytes() const { return pageCacheBytes_.load(); }

private:
    struct InsertRows {
        std::vector<qv::CallRow> rows;
        bool ifAbsent = false;
    };
    using Work = std::variant<InsertRows, std::vector<qv::CallKey>>;
    struct Request {
        std::filesystem::path file;
        Work work;
        std::promise<qv::Result<int>> done;
    };

    qv::Result<int> Submit(const std::filesystem::path& folder, Work work);
    void Run(std::stop_token stop);
    void WriteBatch(std::vector<Request>& batch);
    // One transaction for `requests`; on success their counts.
    qv::Result<std::vector<int>> Apply(const std::filesystem::path& file, std::vector<Request*>& requests);
    qv::Status OpenFor(const std::filesystem::path& file);

    ManagerLog& log_;
    const Options options_;

    // Lock order: mutex_ is a leaf; no database work under it.
    RankedMutex mutex_{"CallRowQueue", ManagerLock::CallRowQueue};
    std::condition_variable_any wake_;
    std::deque<Request> queue_;
    bool stopping_ = false;

    std::optional<qv::CallsTable> table_;  // the writer thread's only
    struct FileIdentity {
        std::uint64_t device = 0, inode = 0;
    };
    FileIdentity opened_;     // table_'s file when opened
    FileIdentity wal_, shm_;  // its write-ahead log files after the last batch
    std::atomic<std::int64_t> pageCacheBytes_{0};
    std::jthread thread_;
};

}  // namespace qvmanager
