#include "manager/record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "common/record_trailer.h"
#include "platform/fs/file_ops.h"
#include "platform/mutex/named_mutex.h"
#include "platform/process/process.h"

namespace qvmanager {

namespace platform = qv::platform;

namespace {

std::string Why(const fs::path& path, const char* what, int err) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

qv::Status WriteAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return qv::Fail(Why(path, "cannot write", errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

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
    const std::string text = FormatMarker(marker);
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return qv::Fail(Why(path, "cannot create", errno));
    return WriteAll(fd.get(), text.data(), text.size(), path);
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

bool Exists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

RecordStore::RecordStore(fs::path tempData, fs::path lockFolder, bool durable)
    : tempData_(std::move(tempData)),
      markerFolder_(tempData_ / ".qvstore"),
      lockFolder_(std::move(lockFolder)),
      durable_(durable) {}

fs::path RecordStore::PartPath(const fs::path& dayFolder, const std::string& rawName) {
    return PartPathOf(dayFolder, rawName, ::getpid());
}

fs::path RecordStore::PartPathOf(const fs::path& dayFolder, const std::string& rawName, long pid) {
    return dayFolder / (".qv-" + rawName + "." + std::to_string(pid) + ".part");
}

void RecordStore::RemoveDeadPartFiles(const fs::path& dayFolder, const std::string& rawName) {
    const std::string prefix = ".qv-" + rawName + ".";
    const std::string suffix = ".part";
    std::error_code ec;
    for (fs::directory_iterator it(dayFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        const std::string pidText = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (pidText.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::stol(pidText);
        if (pid != ::getpid() && !platform::ProcessAlive(static_cast<pid_t>(pid))) ::unlink(it->path().c_str());
    }
}

qv::Status RecordStore::CreatePart(const fs::path& part) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd.get() >= 0) return {};
        // Only this process writes parts of this name, one recording at a
        // time: an existing one is the leftover of a dead process that had
        // the same pid.
        if (errno != EEXIST) return qv::Fail(Why(part, "cannot create", errno));
        ::unlink(part.c_str());
    }
    return qv::Fail(Why(part, "cannot create", EEXIST));
}

void RecordStore::CleanOrphanMarkers() {
    std::error_code ec;
    for (fs::directory_iterator it(markerFolder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.ends_with(kAnnouncedSuffix)) name.resize(name.size() - kAnnouncedSuffix.size());
        if (!Exists(SourcePath(name))) ::unlink(it->path().c_str());
    }
}

std::optional<StoreResult> RecordStore::FindEarlierStore(const std::string& rawName) {
    const fs::path markerPath = MarkerPath(rawName);
    auto text = platform::ReadWholeFile(markerPath);
    if (!text) return std::nullopt;
    std::optional<Marker> marker = ParseMarker(*text);
    struct stat st;
    if (marker && ::stat(marker->storedPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<unsigned long long>(st.st_dev) == marker->dev &&
        static_cast<unsigned long long>(st.st_ino) == marker->ino &&
        static_cast<unsigned long long>(st.st_size) == marker->size) {
        return StoreResult{marker->storedPath, marker->storedStart, marker->bumped, true,
                           Exists(AnnouncedFlagPath(rawName))};
    }
    // The earlier attempt ended before its rename: start afresh.
    ::unlink(AnnouncedFlagPath(rawName).c_str());
    ::unlink(markerPath.c_str());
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
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return qv::Fail(Why(source, "cannot open", errno));
    Fd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) return qv::Fail(Why(part, "cannot create", errno));
    if (auto written = WriteAll(out.get(), head.data(), head.size(), part); !written) return written;
    if (::lseek(in.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return qv::Fail(Why(source, "cannot seek in", errno));
    // copy_file_range first (in-kernel, across filesystems on recent kernels);
    // plain reads and writes where it is not supported.
    bool plain = false;
    while (!plain) {
        ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 20, 0);
        if (n == 0) return {};
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            plain = true;
            break;
        }
        return qv::Fail(Why(part, "cannot copy to", errno));
    }
    std::vector<char> buffer(1 << 16);
    while (true) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return qv::Fail(Why(source, "cannot read", errno));
        }
        if (auto written = WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(n), part); !written)
            return written;
    }
}

qv::Result<StoreResult> RecordStore::Store(const std::string& rawName, const StoreTarget& target,
                                           const std::string& trailerBytes, const BodyWriter& writeBody) {
    const fs::path part = PartPath(target.dayFolder, rawName);
    const fs::path markerPath = MarkerPath(rawName);
    auto fail = [&part, &markerPath](std::string message) -> qv::Result<StoreResult> {
        ::unlink(part.c_str());
        ::unlink(markerPath.c_str());
        return qv::Fail(std::move(message));
    };

    // 1. Body and trailer in the part file of this process, flushed. Parts
    // earlier attempts of dead processes left are dropped first.
    RemoveDeadPartFiles(target.dayFolder, rawName);
    if (auto created = CreatePart(part); !created) return tl::unexpected(created.error());
    if (auto body = writeBody(part); !body) return fail(body.error().message);
    struct stat st;
    {
        Fd fd(::open(part.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        if (fd.get() < 0) return fail(Why(part, "cannot open", errno));
        if (auto written = WriteAll(fd.get(), trailerBytes.data(), trailerBytes.size(), part); !written)
            return fail(written.error().message);
        if (durable_ && ::fdatasync(fd.get()) != 0) return fail(Why(part, "cannot flush", errno));
        if (::fstat(fd.get(), &st) != 0) return fail(Why(part, "cannot stat", errno));
    }

    std::error_code ec;
    fs::create_directories(markerFolder_, ec);

    // 2. The first free name, recorded in the marker, then the rename.
    platform::NamedMutex conv("mutexconv", lockFolder_);
    platform::NamedMutexGuard guard(conv);
    if (!guard) return fail("mutexconv: " + conv.LastError());
    for (int bump = 0;; ++bump) {
        std::optional<qv::RecordingStart> start = Later(target.start, bump);
        if (!start) return fail("no free name left on this day for " + rawName);
        auto name = qv::StoredRecordingName(target.lineName, start->hour, start->minute, start->second);
        if (!name) return fail(name.error().message);
        const fs::path stored = target.dayFolder / *name;
        if (Exists(stored)) continue;
        Marker marker{stored.string(), static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
                      *start, bump};
        if (auto written = WriteMarker(markerPath, marker); !written) return fail(written.error().message);
        if (auto renamed = platform::RenameNoReplace(part, stored); !renamed) {
            if (Exists(stored)) continue;  // taken in between, by a writer outside the lock
            return fail(renamed.error().message);
        }
        return StoreResult{stored, *start, bump, false};
    }
}

qv::Status RecordStore::MarkAnnounced(const std::string& rawName) {
    const fs::path flag = AnnouncedFlagPath(rawName);
    Fd fd(::open(flag.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) return qv::Fail(Why(flag, "cannot create", errno));
    return {};
}

qv::Status RecordStore::Finish(const std::string& rawName) {
    // Bounded: a source that cannot be deleted stays, and its marker keeps
    // the next attempt from storing it again.
    if (auto removed = platform::RemoveRetried(SourcePath(rawName), {200, std::chrono::milliseconds(10)}); !removed)
        return removed;
    ::unlink(MarkerPath(rawName).c_str());
    ::unlink(AnnouncedFlagPath(rawName).c_str());
    return {};
}

}  // namespace qvmanager
