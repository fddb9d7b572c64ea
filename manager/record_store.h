// RecordStore: puts one recording into its day folder so that a crash at any
// moment leaves it either still in TempData (stored by the next sweep, with
// one trailer) or stored, never both stored twice and never lost, and never
// replaces a recording already there.
//
// How, for a source file TempData/<raw name>:
//  1. The body (the raw file copied, or a converted file) and the trailer are
//     written to a part file in the day folder, ".qv-<raw name>.<pid>.part",
//     created exclusively by this process, and flushed to disk. The source is
//     never changed. Raw names are unique in TempData and the process id is
//     in the name, so a part file belongs to one recording and one writer:
//     even two managers could never interleave on one file. Parts of the same
//     recording that dead processes left are deleted by the next attempt.
//     Writing the part in the target folder makes the store work across
//     filesystems.
//  2. Under `mutexconv`: the first free name is chosen - the stored name, or
//     when a recording of that name exists, the same name with the start
//     time one second later, and so on up to 23:59:59 - a marker
//     TempData/.qvstore/<raw name> records that name and the part file's
//     identity (device, inode, size), and the part is renamed to it without
//     replace (a name taken in between moves on to the next second).
//  3. Once the stored file is announced (CallInfoFile and rows), a flag
//     TempData/.qvstore/<raw name>.announced says so (MarkAnnounced).
//  4. Finish: the source is deleted, then the marker and its flag.
// A new attempt for a raw name whose marker exists first asks the marker:
// when the named file is still the part file it describes (same inode and
// size), the earlier attempt had stored it; the flag tells whether step 3 is
// left too or only step 4.
//
// Limits: the day folder must exist. Orphan markers (source already gone)
// are removed by CleanOrphanMarkers at start. Part files of sources deleted
// by someone else stay behind (hidden names, ignored by every reader). Each
// store lists its day folder once, to find parts dead processes left.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/raw_recording_name.h"
#include "platform/result.h"

namespace qvmanager {

namespace fs = std::filesystem;

struct StoreTarget {
    fs::path dayFolder;          // StorageRoot/VoiceData/yyyymmdd
    std::string lineName;        // UTF-8
    qv::RecordingStart start;    // from the raw name
};

struct StoreResult {
    fs::path storedPath;
    qv::RecordingStart storedStart;  // start as the stored name carries it
    int bumpedSeconds = 0;           // > 0 when the name was taken
    bool recovered = false;          // an earlier attempt had stored it
    bool announced = false;          // ... and announced it (recovered only)
};

class RecordStore {
public:
    // Writes the body (WAV header and audio) into `part`, creating or
    // replacing it.
    using BodyWriter = std::function<qv::Status(const fs::path& part)>;

    // `durable`: flush each part to disk before it is renamed into place.
    RecordStore(fs::path tempData, fs::path lockFolder, bool durable = true);

    // Deletes markers whose source is gone.
    void CleanOrphanMarkers();

    // The earlier store of `rawName` proven by its marker, if any. A marker
    // that proves nothing is removed.
    std::optional<StoreResult> FindEarlierStore(const std::string& rawName);

    // Steps 1 and 2. On error nothing is stored and the source is untouched.
    qv::Result<StoreResult> Store(const std::string& rawName, const StoreTarget& target,
                                  const std::string& trailerBytes, const BodyWriter& writeBody);

    // Step 3: the stored file of `rawName` has been announced.
    qv::Status MarkAnnounced(const std::string& rawName);

    // Step 4.
    qv::Status Finish(const std::string& rawName);

    fs::path SourcePath(const std::string& rawName) const { return tempData_ / rawName; }
    const fs::path& TempDataFolder() const { return tempData_; }
    const fs::path& LockFolder() const { return lockFolder_; }
    bool Durable() const { return durable_; }
    fs::path MarkerPath(const std::string& rawName) const { return markerFolder_ / rawName; }
    fs::path AnnouncedFlagPath(const std::string& rawName) const { return markerFolder_ / (rawName + std::string(kAnnouncedSuffix)); }
    static constexpr std::string_view kAnnouncedSuffix = ".announced";
    // This process's part file for `rawName`; PartPathOf names another's.
    static fs::path PartPath(const fs::path& dayFolder, const std::string& rawName);
    static fs::path PartPathOf(const fs::path& dayFolder, const std::string& rawName, long pid);

    // Copies `source` into `part` (created or truncated), across filesystems.
    static qv::Status CopyBody(const fs::path& source, const fs::path& part);
    // Writes `header` into `part`, then the bytes of `source` after the
    // header's place (its first header.size() bytes are left out).
    static qv::Status CopyBodyWithHeader(const fs::path& source, std::string_view header, const fs::path& part);

private:
    static qv::Status CopyBodyFrom(const fs::path& source, std::uint64_t offset, std::string_view head,
                                   const fs::path& part);
    // Removes the parts dead processes left in `dayFolder`, once per folder and process.
    static void RemoveDeadPartFiles(const fs::path& dayFolder);
    static qv::Status CreatePart(const fs::path& part);

    fs::path tempData_;
    fs::path markerFolder_;
    fs::path lockFolder_;
    bool durable_;
};

}  // namespace qvmanager
