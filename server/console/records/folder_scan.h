// The folder-scan form of QueryRecords (RecordsResultPush "f", form "n"),
// used when the settings' database switch is off: the recordings are found
// by walking StorageRoot/VoiceData/yyyymmdd and reading each candidate's WAV
// header and RecordTrailer.
//
// How: the names are listed under `mutexconv` (the record manager's lock for
// its moves and deletions in VoiceData), and only names are looked at: day
// folders of 8 digits within the date range, files of 10 characters or more
// whose six characters before the last four are the start time hhmmss (the
// time range counts on the first and the last day only) and whose line (the
// name without its last 10 characters) passes the lines filter. Other names,
// and hidden ones (a store in progress), are passed over. The lock is released
// before any file is opened or anything is sent, so a slow console never holds
// up the record manager.
//
// Then each candidate is opened read-only: byte 12 must be 'f' (the "fmt "
// chunk), the bytes per second are at 28, the last 200 bytes must be a
// trailer ("NUM" at 1). Its ScanRow (338 bytes: date and time 30, line 30,
// length 10, number 35, internal numbers 100, caller 30, comment 100, keep
// mark 1, extension index 2) is listed when the numbers and internal numbers
// filters and the restriction pass. Rows go out in batches: "yes" (10), the
// count (10), the rows; every batch but the last holds 10; "no" (10) ends.
//
// Limits: day folders and files are taken in name order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/connection.h"
#include "platform/result.h"
#include "server/console/records/record_access.h"
#include "server/console/records/record_query.h"

namespace qvhttp {

inline constexpr std::size_t kScanRowSize = 338;
inline constexpr std::size_t kScanBatchRows = 10;

// A file whose name passed the name filters.
struct ScanEntry {
    std::string dayFolder;  // yyyymmdd
    std::string fileName;
    std::int64_t time = 0;  // hhmmss
    std::string line;
};

// The candidates under `voiceData` in name order (names only, no file opened).
std::vector<ScanEntry> ListScanEntries(const std::filesystem::path& voiceData, const QueryKeys& keys);

// The ScanRow of a recording from its first 32 bytes, its size and its last
// 200 bytes; nullopt when it is not listed.
std::optional<std::string> ScanRowFromBytes(const ScanEntry& entry, std::string_view head, std::uint64_t size,
                                            std::string_view trailer, const QueryKeys& keys,
                                            const Restriction& restriction);

// The same, reading the file (read-only); nullopt when it cannot be read.
std::optional<std::string> ScanRowOf(const std::filesystem::path& file, const ScanEntry& entry,
                                     const QueryKeys& keys, const Restriction& restriction);

// "yes", the count and the rows.
std::string ScanBatchBytes(const std::vector<std::string>& rows);
// "no".
std::string ScanEndBytes();

// The whole scan after "f" and "n": lists under `mutexconv` (in `lockFolder`),
// then reads and sends batch by batch on `push`, ending with "no". Stops at
// the first failed write.
qv::Status RunFolderScan(qv::platform::Connection& push, const std::filesystem::path& storageRoot,
                         const std::filesystem::path& lockFolder, const QueryKeys& keys,
                         const Restriction& restriction);

}  // namespace qvhttp
