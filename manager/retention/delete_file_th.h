// DeleteFileTh, retention: keeps the stored recordings under StorageRoot/
// VoiceData within the age (retention days) and the disk quota (quota
// percent) of the settings: both passes when the thread starts, then every 20
// hours. Only recordings whose trailer keep mark is 'I' and (database on) no
// row of which carries NOTAUTODEL are deleted; their CallsTable rows go after
// the file, through the one CallRowWriter. Folder names that are not dates are
// skipped (logged once); hidden files are never touched.
// Locks: `mutexconv` only while one folder's recordings are deleted; no
// database work under it.
// Injectable: the clock, the filesystem size, the settings, the interval.
// Which folders and files each pass takes: docs/manager.md.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "manager/background_tasks.h"
#include "manager/database/call_row_writer.h"
#include "manager/manager_log.h"
#include "manager/settings.h"
#include "platform/clock/clock.h"
#include "platform/result.h"
#include "manager/manager_locks.h"

namespace qvmanager {

namespace fs = std::filesystem;

// The values a retention thread is created with.
struct RetentionParams {
    std::int32_t days = 0;
    std::int32_t quotaPercent = 100;
    fs::path storageRoot;
};

struct RetentionDeps {
    ManagerLog* log = nullptr;
    fs::path lockFolder;                                    // where `mutexconv` lives
    qv::platform::Clock* clock = nullptr;                   // null: the real clock
    std::function<qv::Result<std::uint64_t>(const fs::path&)> capacity;  // empty: statvfs
    std::function<SettingsSnapshot()> settings;             // the current settings
    CallRowWriter* rows = nullptr;                          // null: no rows deleted
    std::chrono::milliseconds interval = std::chrono::hours(20);
};

struct RetentionReport {
    std::uint64_t filesDeleted = 0;
    std::uint64_t bytesDeleted = 0;
    std::uint64_t rowsDeleted = 0;
    std::uint64_t foldersRemoved = 0;
    std::uint64_t usedBytes = 0;   // quota pass: what the day folders held
    std::uint64_t limitBytes = 0;  // quota pass
};

// A "yyyymmdd" name as a day count (days since 1970-01-01); -1 when it is not a date.
std::int64_t DayNumberOf(std::string_view name);

// The rows of one day (those dated `dayFolder`) by the line-name part of the
// stored file name their CO gives (the line name after the file-name
// character replacement). Refers to the rows it was built from.
class DayRowIndex {
public:
    DayRowIndex(const std::vector<qv::CallRow>& dayRows, const std::string& dayFolder);
    const std::vector<const qv::CallRow*>& RowsOf(const std::string& fileCo) const;

private:
    std::unordered_map<std::string, std::vector<const qv::CallRow*>> byFileCo_;
};

// The rows of a deleted recording among the rows of its day: those whose
// CO spells the file's line name (after the file-name character
// replacement) at the file's time, except IEXT 2 rows, and the IEXT 2 rows
// without length of its further billing extensions, 1 to `extensions` - 1
// seconds later. With none found, the key the file name itself gives.
std::vector<qv::CallKey> RowsOfDeletedRecording(const std::vector<qv::CallRow>& dayRows, const std::string& dayFolder,
                                                const std::string& fileName, std::size_t extensions);
std::vector<qv::CallKey> RowsOfDeletedRecording(const DayRowIndex& dayRows, const std::string& dayFolder,
                                                const std::string& fileName, std::size_t extensions);

// The total size of the filesystem holding `path` (statvfs).
qv::Result<std::uint64_t> FilesystemCapacity(const fs::path& path);

// The two passes, run by the thread (and directly by tests and benchmarks).
class RetentionPasses {
public:
    RetentionPasses(RetentionParams params, RetentionDeps deps);

    RetentionReport AgePass(std::stop_token stop = {});
    RetentionReport QuotaPass(std::stop_token stop = {});

private:
    struct DayFolder {
        std::string name;
        std::int64_t day = 0;
        std::uint64_t size = 0;
    };
    std::vector<DayFolder> ListDayFolders(bool sized);
    void EmptyFolder(const DayFolder& folder, std::size_t minNameLength, RetentionReport& report);

    RetentionParams params_;
    RetentionDeps deps_;
};

class DeleteFileTh final : public BackgroundTask {
public:
    DeleteFileTh(RetentionParams params, RetentionDeps deps);
    ~DeleteFileTh() override;  // asks the thread to stop (between folders) and joins it

    int runs() const { return runs_.load(); }

private:
    void Run(std::stop_token stop);

    RetentionPasses passes_;
    RetentionParams params_;
    std::chrono::milliseconds interval_;
    RankedMutex mutex_{"RetentionWait", ManagerLock::RetentionWait};
    std::condition_variable_any wake_;
    std::atomic<int> runs_{0};
    std::jthread thread_;
};

// The settings loader's factory: a DeleteFileTh with the days, quota percent
// and storage root of the settings it is given.
TaskFactory RetentionTaskFactory(RetentionDeps deps);

}  // namespace qvmanager
