// DeleteFileTh, retention: keeps the stored recordings under StorageRoot/
// VoiceData within the age and the disk quota of the settings. One run of
// both passes when the thread starts, then one every 20 hours.
//
// Age pass (retention days != 0): every day folder (a VoiceData entry whose
// 8-character name is a date yyyymmdd) dated at least `days` days before
// today is emptied of its deletable recordings (names longer than 5
// characters) and removed when empty. Folders dated today or later are never
// old.
//
// Quota pass (quota percent != 100): limit = the storage filesystem's size x
// percent / 100. The day folders are sized (every file with a name longer
// than 5 characters counts), and while they hold more than the limit the
// oldest folders are emptied of their deletable recordings (names longer
// than 10 characters), a whole folder at a time, until what was deleted
// covers the excess.
//
// A recording is deletable when the byte 200 before its end (the trailer's
// keep mark) is 'I' and, with the records database on, no row of its day,
// time and line name carries NOTAUTODEL. Its CallsTable rows are deleted
// only after the file is gone, through the one CallRowWriter, one request per
// folder: the rows of the folder's day whose CO gives the file's name (the
// line name after the file-name character replacement, so a CO holding
// '/' or ':' is found too) at the file's time (TIME = the six digits before
// ".wav"), and the IEXT 2 rows the mover wrote for the further extensions of
// a billing call, one second apart after it (RowsOfDeletedRecording, on the
// day's rows indexed by their file's line name once per folder, so a pass
// grows with the recordings, not with their square). 8-character names that
// are not dates are skipped (logged once), hidden files are never touched.
//
// Locks: `mutexconv` is held only while one folder's recordings are deleted
// and the folder removed; listing and sizing the tree take no lock, so the
// movers and the server's scans wait at most for one folder. No database
// work is done under the lock.
//
// Injectable for tests: the clock (today), the filesystem size, the current
// settings (database switch and folder) and the interval between runs.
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
