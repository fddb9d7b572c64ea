// CallRowWriter: the record manager's one writer of Records.db. Movers hand it
// the rows of a stored recording, retention the keys of the rows of deleted
// recordings; its thread `CallRowWriter` applies what has queued for one
// database file in one checked transaction and tells each caller how its part
// went. A failed request is retried `attempts` times with a doubling pause,
// each failure logged, before its caller gets the error. The database is
// opened in the folder the request names (created with its schema when
// missing) and reopened when that changes or the file is replaced.
// Limits: callers wait for their request; Stop() finishes the queue first,
// later requests fail at once. The page cache is held to `pageCacheKib`.
// Batching, retries and the cache: docs/manager.md.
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
