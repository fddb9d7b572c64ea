#include "manager/record_store.h"

#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "common/record_trailer.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "platform/mutex/named_mutex.h"
#include "platform/process/process.h"
#include "manager/manager_locks.h"

namespace qvmanager {

namespace platform = qv::platform;

namespace {

// What the marker says: the stored name and the identity of the part file
// that was renamed to it.
struct Marker {
    std::string storedPath;
    unsigned long long dev = 0, ino = 0, size = 0;
    qv::RecordingStart storedStart;
    int bumped = 0;
};

std::string FormatMarker(const Marker& m) {
    std::ostringstream out;
    out << m.storedPath << '\n' << m.dev << ' ' << m.ino << ' ' << m.size << ' ' << m.bumped << '\n'
        << m.storedStart.Text() << '\n';
    return out.str();
}

std::optional<Marker> ParseMarker(const std::string& text) {
    std::istringstream in(text);
    Marker m;
    std::string numbers, start;
    if (!std::getline(in, m.storedPath) || !std::getline(in, numbers) || !std::getline(in, start)) return std::nullopt;
    std::istringstream n(numbers);
    if (!(n >> m.dev >> m.ino >> m.size >> m.bumped)) return std::nullopt;
    auto parsed = qv::ParseStartText(start);
    if (!parsed || m.storedPath.empty()) return std::nullopt;
    m.storedStart = *parsed;
    return m;
}

// A marker is small and written in one write(): a crash of the process
// leaves it whole or absent. It is not flushed: after a power loss a missing
// marker only means the recording may be stored a second time, never lost.
qv::Status WriteMarker(const fs::path& path, const Marker& marker) {
    auto file = platform::File::Open(path, platform::File::Mode::Replace);
    if (!file) return tl::unexpected(file.error());
    return file->Write(FormatMarker(marker));
}

void RemoveName(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The start `seconds` later on the same day; nullopt past 23:59:59.
std::optional<qv::RecordingStart> Later(const qv::RecordingStart& start, int seconds) {
    int total = start.hour * 3600 + start.minute * 60 + start.second + seconds;
    if (total >= 24 * 3600) return std::nullopt;
    qv::RecordingStart later = start;
    later.hour = total / 3600;
    later.minute = total / 60 % 60;
    later.second = total % 60;
    return later;
}

bool Exists(const fs::path& path) { return platform::NameExists(path); }

}  // namespace

RecordStore::RecordStore(fs::path tempData, fs::path lockFolder, bool durable)
    : tempData_(std::move(tempData)),
      markerFolder_(tempData_ / ".qvstore"),
      lockFolder_(std::move(lockFolder)),
      durable_(durable) {}

fs::path RecordStore::PartPath(const fs::path& dayFolder, const std::string& rawName) {
    return PartPathOf(dayFolder, rawName, platform::CurrentProcessId());
}

fs::path RecordStore::PartPathOf(const fs::path& dayFolder, const std::string& rawName, long pid) {
    return dayFolder / (".qv-" + rawName + "." + std::to_string(pid) + ".part");
}

void RecordStore::RemoveDeadPartFiles(const fs::path& dayFolder) {
    // Only one manager runs per installation, so a dead writer's part can
    // only be older than this process: one look per day folder finds them
    // all, and stores do not slow down as the folder fills during the day.
    static RankedMutex mutex{"PartSweep", ManagerLock::PartSweep};
    static std::set<fs::path> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(dayFolder).second) return;
    }
    const std::string prefix = ".qv-";
    const std::string suffix = ".part";
    std::error_code ec;
    for (fs::directory_iterator it(dayFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        const std::string stem = name.substr(0, name.size() - suffix.size());
        const std::size_t dot = stem.rfind('.');
        if (dot == std::string::npos || dot + 1 == stem.size() || dot < prefix.size()) continue;
        const std::string pidText = stem.substr(dot + 1);
        if (pidText.find_first_not_of("0123456789") != std::string::npos || pidText.size() > 9) continue;
        const long pid = std::stol(pidText);
        if (pid != platform::CurrentProcessId() && !platform::ProcessAlive(static_cast<pid_t>(pid))) RemoveName(it->path());
    }
}

qv::Status RecordStore::CreatePart(const fs::path& part) {
    // Only this process writes parts of this name, one recording at a time:
    // an existing one is the leftover of a dead process that had the same pid.
    auto created = platform::File::Open(part, platform::File::Mode::CreateNew);
    if (!created && created.error().code == qv::ErrorCode::Exists) {
        RemoveName(part);
        created = platform::File::Open(part, platform::File::Mode::CreateNew);
    }
    if (!created) return tl::unexpected(created.error());
    return {};
}

void RecordStore::CleanOrphanMarkers() {
    std::error_code ec;
    for (fs::directory_iterator it(markerFolder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.ends_with(kAnnouncedSuffix)) name.resize(name.size() - kAnnouncedSuffix.size());
        if (!Exists(SourcePath(name))) RemoveName(it->path());
    }
}

std::optional<StoreResult> RecordStore::FindEarlierStore(const std::string& rawName) {
    const fs::path markerPath = MarkerPath(rawName);
    auto text = platform::ReadWholeFile(markerPath);
    if (!text) return std::nullopt;
    std::optional<Marker> marker = ParseMarker(*text);
    auto stored = marker ? platform::InfoOf(marker->storedPath) : qv::Result<platform::FileInfo>(qv::Fail("no marker"));
    if (stored && stored->regular && stored->device == marker->dev && stored->inode == marker->ino &&
        stored->size == marker->size) {
        return StoreResult{marker->storedPath, marker->storedStart, marker->bumped, true,
                           Exists(AnnouncedFlagPath(rawName))};
    }
    // The earlier attempt ended before its rename: start afresh.
    RemoveName(AnnouncedFlagPath(rawName));
    RemoveName(markerPath);
    return std::nullopt;
}

qv::Status RecordStore::CopyBody(const fs::path& source, const fs::path& part) {
    return CopyBodyFrom(source, 0, {}, part);
}

qv::Status RecordStore::CopyBodyWithHeader(const fs::path& source, std::string_view header, const fs::path& part) {
    return CopyBodyFrom(source, header.size(), header, part);
}

qv::Status RecordStore::CopyBodyFrom(const fs::path& source, std::uint64_t offset, std::string_view head,
                                     const fs::path& part) {
    auto in = platform::File::Open(source, platform::File::Mode::Read);
    if (!in) return tl::unexpected(in.error());
    auto out = platform::File::Open(part, platform::File::Mode::Replace);
    if (!out) return tl::unexpected(out.error());
    if (auto written = out->Write(head); !written) return written;
    if (auto sought = in->Seek(offset); !sought) return sought;
    return out->CopyFrom(*in);
}

qv::Result<StoreResult> RecordStore::Store(const std::string& rawName, const StoreTarget& target,
                                           const std::string& trailerBytes, const BodyWriter& writeBody) {
    const fs::path part = PartPath(target.dayFolder, rawName);
    const fs::path markerPath = MarkerPath(rawName);
    auto fail = [&part, &markerPath](std::string message) -> qv::Result<StoreResult> {
        RemoveName(part);
        RemoveName(markerPath);
        return qv::Fail(std::move(message));
    };

    // 1. Body and trailer in the part file of this process, flushed. Parts
    // earlier attempts of dead processes left are dropped first.
    RemoveDeadPartFiles(target.dayFolder);
    if (auto created = CreatePart(part); !created) return tl::unexpected(created.error());
    if (auto body = writeBody(part); !body) return fail(body.error().message);
    platform::FileInfo st;
    {
        auto file = platform::File::Open(part, platform::File::Mode::Append);
        if (!file) return fail(file.error().message);
        if (auto written = file->Write(trailerBytes); !written) return fail(written.error().message);
        if (durable_) {
            if (auto flushed = file->DataSync(); !flushed) return fail(flushed.error().message);
        }
        auto info = file->Info();
        if (!info) return fail(info.error().message);
        st = *info;
    }

    std::error_code ec;
    fs::create_directories(markerFolder_, ec);

    // 2. The first free name, recorded in the marker, then the rename.
    platform::NamedMutex conv("mutexconv", lockFolder_);
    conv.SetRank(ManagerLock::MutexConv);
    platform::NamedMutexGuard guard(conv);
    if (!guard) return fail("mutexconv: " + conv.LastError());
    for (int bump = 0;; ++bump) {
        std::optional<qv::RecordingStart> start = Later(target.start, bump);
        if (!start) return fail("no free name left on this day for " + rawName);
        auto name = qv::StoredRecordingName(target.lineName, start->hour, start->minute, start->second);
        if (!name) return fail(name.error().message);
        const fs::path stored = target.dayFolder / *name;
        if (Exists(stored)) continue;
        Marker marker{stored.string(), st.device, st.inode, st.size, *start, bump};
        if (auto written = WriteMarker(markerPath, marker); !written) return fail(written.error().message);
        if (auto renamed = platform::RenameNoReplace(part, stored); !renamed) {
            if (renamed.error().code == qv::ErrorCode::Exists) continue;  // taken in between, by a writer outside the lock
            return fail(renamed.error().message);
        }
        return StoreResult{stored, *start, bump, false};
    }
}

qv::Status RecordStore::MarkAnnounced(const std::string& rawName) {
    auto flag = platform::File::Open(AnnouncedFlagPath(rawName), platform::File::Mode::Replace);
    if (!flag) return tl::unexpected(flag.error());
    return {};
}

qv::Status RecordStore::Finish(const std::string& rawName) {
    // Bounded: a source that cannot be deleted stays, and its marker keeps
    // the next attempt from storing it again.
    if (auto removed = platform::RemoveRetried(SourcePath(rawName), {200, std::chrono::milliseconds(10)}); !removed)
        return removed;
    RemoveName(MarkerPath(rawName));
    RemoveName(AnnouncedFlagPath(rawName));
    return {};
}

}  // namespace qvmanager
