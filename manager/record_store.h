// RecordStore: puts one recording into its day folder so that a crash at any
// moment leaves it either still in TempData or stored, never stored twice,
// never lost, and never replacing a recording already there. Store() writes
// body and trailer to a part file of this process in the day folder, then
// under `mutexconv` renames it without replace to the first free name (the
// start moved on a second at a time) recorded first in a marker
// TempData/.qvstore/<raw name>; MarkAnnounced and Finish close the steps, and
// a new attempt asks the marker what an earlier one left.
// Errors: the OS failure that stopped a step; the part and the marker are
// removed, the source is never changed.
// Limits: the day folder must exist; orphan markers go at start
// (CleanOrphanMarkers). The steps and why they are safe: docs/storage.md.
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
