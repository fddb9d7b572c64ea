#include "manager/retention/delete_file_th.h"


#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_set>

#include "common/calls_table.h"
#include "common/record_trailer.h"
#include "common/text.h"
#include "platform/mutex/named_mutex.h"
#include "platform/process/thread_name.h"
#include "platform/fs/file.h"

namespace qvmanager {

namespace {

constexpr std::size_t kAgeNameMinimum = 5;     // names longer than this are recordings for the age pass
constexpr std::size_t kQuotaNameMinimum = 10;  // and for the quota pass
constexpr std::string_view kVoiceData = "VoiceData";

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The CallsTable key of a stored recording's file name: CO = the name without
// its last 10 characters, TIME = the six digits before ".wav".
std::optional<qv::CallKey> KeyOf(const std::string& dayFolder, const std::string& name) {
    if (name.size() < 10 || name.compare(name.size() - 4, 4, ".wav") != 0) return std::nullopt;
    const std::string digits = name.substr(name.size() - 10, 6);
    if (!IsDigits(digits)) return std::nullopt;
    return qv::CallKey{dayFolder, digits.substr(0, 2) + ":" + digits.substr(2, 2) + ":" + digits.substr(4, 2),
                       name.substr(0, name.size() - 10)};
}

int SecondsOf(std::string_view time) {
    if (time.size() != 8 || time[2] != ':' || time[5] != ':') return -1;
    const std::string text(time);
    return std::atoi(text.substr(0, 2).c_str()) * 3600 + std::atoi(text.substr(3, 2).c_str()) * 60 +
           std::atoi(text.substr(6, 2).c_str());
}

// The line-name part of the stored file name a row's CO gives (after the
// replacement of the characters file names cannot hold).
std::optional<std::string> FileCoOf(std::string_view co) {
    auto name = qv::StoredRecordingName(co, 0, 0, 0);
    if (!name || name->size() < 10) return std::nullopt;
    return name->substr(0, name->size() - 10);
}

// How many extensions a stored recording's trailer (its last 200 bytes) lists.
std::size_t ExtensionCount(std::span<const char> tail) {
    auto trailer = qv::ParseRecordTrailer(tail);
    if (!trailer) return 0;
    std::size_t count = 0;
    bool inText = false;
    for (char c : trailer->internalNumbers) {
        if (c == ',') inText = false;
        else if (static_cast<unsigned char>(c) > ' ' && !inText) {
            inText = true;
            ++count;
        }
    }
    return count;
}

// The file's size and last 200 bytes, read through one open; nullopt when
// it cannot be read or is shorter than a trailer.
struct FileTail {
    std::uint64_t size = 0;
    std::array<char, qv::kRecordTrailerSize> tail{};
};
std::optional<FileTail> ReadTail(const fs::path& path) {
    auto file = qv::platform::File::Open(path, qv::platform::File::Mode::Read);
    if (!file) return std::nullopt;
    auto info = file->Info();
    if (!info || info->size < qv::kRecordTrailerSize) return std::nullopt;
    FileTail t;
    t.size = info->size;
    auto read = file->ReadAt(info->size - qv::kRecordTrailerSize,
                             std::span(reinterpret_cast<std::uint8_t*>(t.tail.data()), t.tail.size()));
    if (!read || *read != t.tail.size()) return std::nullopt;
    return t;
}

}  // namespace

DayRowIndex::DayRowIndex(const std::vector<qv::CallRow>& dayRows, const std::string& dayFolder) {
    for (const qv::CallRow& row : dayRows) {
        if (row.date != dayFolder) continue;
        if (std::optional<std::string> co = FileCoOf(row.co)) byFileCo_[std::move(*co)].push_back(&row);
    }
}

const std::vector<const qv::CallRow*>& DayRowIndex::RowsOf(const std::string& fileCo) const {
    static const std::vector<const qv::CallRow*> kNone;
    const auto it = byFileCo_.find(fileCo);
    return it == byFileCo_.end() ? kNone : it->second;
}

std::vector<qv::CallKey> RowsOfDeletedRecording(const DayRowIndex& dayRows, const std::string& dayFolder,
                                                const std::string& fileName, std::size_t extensions) {
    std::vector<qv::CallKey> keys;
    const std::optional<qv::CallKey> file = KeyOf(dayFolder, fileName);
    if (!file) return keys;
    const int start = SecondsOf(file->time);
    for (const qv::CallRow* row : dayRows.RowsOf(file->co)) {
        const int offset = SecondsOf(row->time) - start;
        const bool own = offset == 0 && row->iext != 2;
        // The billing extensions beyond the first: IEXT 2, no length, one second apart.
        const bool extra = row->iext == 2 && row->length == "00:00:00" && offset >= 1 &&
                           static_cast<std::size_t>(offset) < extensions;
        if (own || extra) keys.push_back({row->date, row->time, row->co, row->iext});
    }
    // Rows an older store may have written under the file's own spelling.
    if (keys.empty()) keys.push_back(*file);
    return keys;
}

std::vector<qv::CallKey> RowsOfDeletedRecording(const std::vector<qv::CallRow>& dayRows, const std::string& dayFolder,
                                                const std::string& fileName, std::size_t extensions) {
    return RowsOfDeletedRecording(DayRowIndex(dayRows, dayFolder), dayFolder, fileName, extensions);
}

std::int64_t DayNumberOf(std::string_view name) {
    if (name.size() != 8 || !IsDigits(name)) return -1;
    const int y = std::stoi(std::string(name.substr(0, 4)));
    const unsigned m = static_cast<unsigned>(std::stoi(std::string(name.substr(4, 2))));
    const unsigned d = static_cast<unsigned>(std::stoi(std::string(name.substr(6, 2))));
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1) return -1;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] + (m == 2 && leap ? 1u : 0u)) return -1;
    return DaysFromCivil(y, m, d);
}

qv::Result<std::uint64_t> FilesystemCapacity(const fs::path& path) {
    if (path.empty()) return qv::Fail("no storage root");
    std::error_code ec;
    const fs::space_info space = fs::space(path, ec);
    if (ec) return qv::Fail(path.string() + ": " + ec.message());
    return static_cast<std::uint64_t>(space.capacity);
}

RetentionPasses::RetentionPasses(RetentionParams params, RetentionDeps deps)
    : params_(std::move(params)), deps_(std::move(deps)) {
    if (!deps_.clock) deps_.clock = &qv::platform::RealClock();
    if (!deps_.capacity) deps_.capacity = FilesystemCapacity;
}

std::vector<RetentionPasses::DayFolder> RetentionPasses::ListDayFolders(bool sized) {
    std::vector<DayFolder> folders;
    const fs::path voiceData = params_.storageRoot / kVoiceData;
    std::error_code ec;
    for (fs::directory_iterator it(voiceData, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (name.size() != 8 || !it->is_directory(typeError)) continue;
        const std::int64_t day = DayNumberOf(name);
        if (day < 0) {
            if (deps_.log)
                deps_.log->WriteOnce("retention-name:" + it->path().string(),
                                     " Папка " + it->path().string() + " не является датой, пропущена при удалении");
            continue;
        }
        DayFolder folder{name, day, 0};
        if (sized) {
            std::error_code fileError;
            for (fs::directory_iterator f(it->path(), fileError), fend; !fileError && f != fend;
                 f.increment(fileError)) {
                std::error_code sizeError;
                if (f->path().filename().string().size() <= kAgeNameMinimum || !f->is_regular_file(sizeError))
                    continue;
                const auto size = f->file_size(sizeError);
                if (!sizeError) folder.size += size;
            }
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

void RetentionPasses::EmptyFolder(const DayFolder& folder, std::size_t minNameLength, RetentionReport& report) {
    const fs::path path = params_.storageRoot / kVoiceData / folder.name;
    const SettingsSnapshot settings = deps_.settings ? deps_.settings() : nullptr;
    const bool database = settings && settings->data.databaseInUse && !settings->data.databaseFolder.empty();

    // Recordings the operators keep by their row (NOTAUTODEL), by stored file name.
    std::unordered_set<std::string> kept;
    std::vector<qv::CallRow> dayRows;
    if (database) {
        if (auto table = qv::CallsTable::Open(qv::RecordsDbPath(settings->data.databaseFolder),
                                              qv::CallsTable::OpenMode::ReadOnly)) {
            if (auto rows = table->Select(folder.name)) dayRows = std::move(*rows);
        }
        auto table = qv::CallsTable::Open(qv::RecordsDbPath(settings->data.databaseFolder),
                                          qv::CallsTable::OpenMode::ReadOnly);
        auto keys = table ? table->KeptOn(folder.name) : qv::Result<std::vector<qv::CallKey>>(tl::unexpected(table.error()));
        if (!keys) {
            if (deps_.log)
                deps_.log->WriteOnce("retention-db", " Удаление старых записей: Records.db не прочитан (" +
                                                         keys.error().message + "), хранимые по отметке записи");
        } else {
            for (const qv::CallKey& key : *keys) {
                if (key.time.size() != 8) continue;
                auto name = qv::StoredRecordingName(key.co, std::atoi(key.time.substr(0, 2).c_str()),
                                                    std::atoi(key.time.substr(3, 2).c_str()),
                                                    std::atoi(key.time.substr(6, 2).c_str()));
                if (name) kept.insert(*name);
            }
        }
    }

    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeError;
        if (name.size() <= minNameLength || name.front() == '.' || !it->is_regular_file(typeError)) continue;
        if (!kept.contains(name)) names.push_back(std::move(name));
    }

    // The day's rows by the line-name part of the file name their CO gives,
    // built once, so each deleted file looks up only its own rows.
    const DayRowIndex rowIndex(dayRows, folder.name);
    std::vector<qv::CallKey> keys;
    {
        qv::platform::NamedMutex mutex("mutexconv", deps_.lockFolder);
        mutex.SetRank(ManagerLock::MutexConv);
        qv::platform::NamedMutexGuard guard(mutex);
        if (!guard) {
            if (deps_.log) deps_.log->Write(" Удаление старых записей: mutexconv не получен: " + mutex.LastError());
            return;
        }
        for (const std::string& name : names) {
            const fs::path file = path / name;
            // One read gives the keep mark and, with the database on, the extensions.
            const std::optional<FileTail> tail = ReadTail(file);
            if (!tail || tail->tail[0] != 'I') continue;
            const std::size_t extensions = database ? ExtensionCount(tail->tail) : 0;
            std::error_code removeEc;
            fs::remove(file, removeEc);
            if (removeEc) {
                if (deps_.log) deps_.log->Write(" Файл " + file.string() + " не удалён: " + removeEc.message());
                continue;
            }
            ++report.filesDeleted;
            report.bytesDeleted += tail->size;
            for (qv::CallKey& key : RowsOfDeletedRecording(rowIndex, folder.name, name, extensions))
                keys.push_back(std::move(key));
        }
        std::error_code rmdirEc;
        if (fs::remove(path, rmdirEc) && !rmdirEc) ++report.foldersRemoved;
    }

    // The rows go only now that their files are gone.
    if (database && deps_.rows && !keys.empty()) {
        auto deleted = deps_.rows->Delete(settings->data.databaseFolder, std::move(keys));
        if (deleted) report.rowsDeleted += static_cast<std::uint64_t>(*deleted);
        else if (deps_.log)
            deps_.log->Write(" Строки удалённых записей " + path.string() + " не удалены из Records.db: " +
                             deleted.error().message);
    }
}

RetentionReport RetentionPasses::AgePass(std::stop_token stop) {
    RetentionReport report;
    if (params_.days <= 0) return report;
    const std::tm today = qv::LocalTime(deps_.clock->WallNow());
    const std::int64_t todayNumber =
        DaysFromCivil(today.tm_year + 1900, static_cast<unsigned>(today.tm_mon + 1), static_cast<unsigned>(today.tm_mday));
    for (const DayFolder& folder : ListDayFolders(false)) {
        if (stop.stop_requested()) break;
        if (todayNumber - folder.day >= params_.days) EmptyFolder(folder, kAgeNameMinimum, report);
    }
    return report;
}

RetentionReport RetentionPasses::QuotaPass(std::stop_token stop) {
    RetentionReport report;
    if (params_.quotaPercent < 0 || params_.quotaPercent >= 100) return report;
    auto capacity = deps_.capacity(params_.storageRoot);
    if (!capacity || *capacity == 0) {
        if (deps_.log)
            deps_.log->WriteOnce("retention-capacity:" + params_.storageRoot.string(),
                                 " Удаление по объёму диска: размер диска " + params_.storageRoot.string() +
                                     " не получен" + (capacity ? std::string() : " (" + capacity.error().message + ")"));
        return report;
    }
    const auto percent = static_cast<std::uint64_t>(params_.quotaPercent);
    report.limitBytes = *capacity / 100 * percent + *capacity % 100 * percent / 100;

    std::vector<DayFolder> folders = ListDayFolders(true);
    std::stable_sort(folders.begin(), folders.end(), [](const DayFolder& a, const DayFolder& b) { return a.day < b.day; });
    for (const DayFolder& folder : folders) report.usedBytes += folder.size;
    if (report.usedBytes <= report.limitBytes) return report;
    const std::uint64_t excess = report.usedBytes - report.limitBytes;
    for (const DayFolder& folder : folders) {
        if (stop.stop_requested()) break;
        EmptyFolder(folder, kQuotaNameMinimum, report);
        if (report.bytesDeleted >= excess) break;
    }
    return report;
}

DeleteFileTh::DeleteFileTh(RetentionParams params, RetentionDeps deps)
    : passes_(params, deps), params_(params), interval_(deps.interval) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

DeleteFileTh::~DeleteFileTh() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void DeleteFileTh::Run(std::stop_token stop) {
    qv::platform::NameCurrentThread("DeleteFileTh");
    while (!stop.stop_requested()) {
        if (params_.days != 0) passes_.AgePass(stop);
        if (params_.quotaPercent != 100) passes_.QuotaPass(stop);
        ++runs_;
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, stop, interval_, [] { return false; });
    }
}

TaskFactory RetentionTaskFactory(RetentionDeps deps) {
    return [deps](const Settings& settings) -> std::unique_ptr<BackgroundTask> {
        return std::make_unique<DeleteFileTh>(
            RetentionParams{settings.data.retentionDays, settings.data.quotaPercent, settings.data.storageRoot}, deps);
    };
}

}  // namespace qvmanager
