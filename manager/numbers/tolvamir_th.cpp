#include "manager/numbers/tolvamir_th.h"

#include "platform/process/thread_name.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/text.h"

namespace qvmanager {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCallsName = "Calls.dbf";
constexpr std::string_view kSwitchPollName = "SwitchPoll01.log";
// Deleted records passed over in one walk, at most (beyond the ones taken).
constexpr int kMaxSkippedRecords = 1000;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Up to `count` bytes at `offset` of an open stream.
std::string ReadAt(std::ifstream& in, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(in ? count : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

}  // namespace

TolvamirTh::TolvamirTh(fs::path billingFolder, SharedNumberLists& lists, ManagerLog& log,
                       std::chrono::milliseconds pollInterval)
    : folder_(std::move(billingFolder)), lists_(lists), log_(log), pollInterval_(pollInterval) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TolvamirTh::~TolvamirTh() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    if (watch_) watch_->Stop();
}

int TolvamirTh::passes() const {
    std::lock_guard lock(mutex_);
    return passes_;
}

std::optional<fs::path> TolvamirTh::Find(std::string_view name) const {
    std::error_code ec;
    std::optional<fs::path> found;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (!SameIgnoringCase(entry, name)) continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        if (entry == name) return it->path();
        if (!found) found = it->path();
    }
    return found;
}

bool TolvamirTh::Changed(const std::optional<fs::path>& file, std::optional<Seen>& last) const {
    if (!file) {
        last.reset();
        return false;
    }
    std::error_code sizeError, timeError;
    Seen now{fs::file_size(*file, sizeError), fs::last_write_time(*file, timeError)};
    if (sizeError || timeError) return false;
    if (last && *last == now) return false;
    last = now;
    return true;
}

void TolvamirTh::Run(std::stop_token stop) {
    qv::platform::NameCurrentThread("TolvamirTh");
    auto watch = qv::platform::FolderWatch::Start(folder_, {qv::platform::kWrittenOrMovedIn, "TolvamirWatch"},
                                                  [this](qv::platform::WatchEvent, const std::string&) {
                                                      std::lock_guard lock(mutex_);
                                                      notified_ = true;
                                                      wake_.notify_all();
                                                  });
    if (watch)
        watch_ = std::move(*watch);
    else
        log_.WriteOnce("billing-watch:" + folder_.string(), " Папка биллинга " + folder_.string() +
                                                                " не отслеживается (" + watch.error().message +
                                                                "), проверяется раз в секунду");

    // What is there at start has been seen: nothing of it is published.
    const std::optional<fs::path> calls = Find(kCallsName);
    if (Changed(calls, callsSeen_)) ReadCallsDbf(*calls, 1, false);
    Changed(Find(kSwitchPollName), pollSeen_);
    // Logged once the import is ready: what changes from now on is published.
    log_.Write(" Старт TolvamirTh ");

    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, stop, pollInterval_, [this] { return notified_; });
            notified_ = false;
        }
        if (stop.stop_requested()) break;
        if (const auto file = Find(kCallsName); Changed(file, callsSeen_))
            ReadCallsDbf(*file, kBillingRecordsPerChange, true);
        if (const auto file = Find(kSwitchPollName); Changed(file, pollSeen_)) ReadSwitchPollLog(*file);
        std::lock_guard lock(mutex_);
        ++passes_;
    }
}

void TolvamirTh::ReadCallsDbf(const fs::path& file, int count, bool publish) {
    std::vector<CallsRecord> fresh;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::error_code ec;
            log_.Write(" Ошибка доступа к файлу " + file.string() +
                       (fs::exists(file, ec) ? ". Файл существует." : ". Файл не существует."));
            return;
        }
        auto header = ParseDbfHeader(ReadAt(in, 0, kDbfHeaderPrefix));
        if (!header) {
            log_.WriteOnce("calls-header:" + file.string(),
                           " Файл " + file.string() + " не прочитан: " + header.error().message);
            return;
        }
        log_.Forget("calls-header:" + file.string());
        if (header->recordLength != kCallsRecordLength) {
            log_.WriteOnce("calls-length:" + file.string(), " Файл " + file.string() + ": длина записи " +
                                                                std::to_string(header->recordLength) +
                                                                " вместо 150, файл не читается");
            return;
        }
        log_.Forget("calls-length:" + file.string());

        // Only records whose bytes are all there; one still being written is
        // taken at the next change.
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        const std::uint64_t complete =
            !ec && size > header->headerLength ? (size - header->headerLength) / header->recordLength : 0;
        const auto present = static_cast<std::uint32_t>(std::min<std::uint64_t>(header->records, complete));

        int skipped = 0;
        for (std::uint32_t index = present; index-- > 0 && static_cast<int>(fresh.size()) < count;) {
            const std::string bytes = ReadAt(in, header->RecordOffset(index), kCallsRecordLength);
            if (bytes.size() != kCallsRecordLength) break;
            CallsRecord record = ParseCallsRecord(bytes);
            if (lastRecordKey_ && record.key == *lastRecordKey_) break;  // this one and older were seen
            if (record.deleted) {
                if (++skipped > kMaxSkippedRecords) break;
                continue;
            }
            fresh.push_back(std::move(record));
        }
    }
    if (fresh.empty()) return;
    lastRecordKey_ = fresh.front().key;
    if (!publish) return;
    for (const CallsRecord& record : fresh) {
        if (!lists_.AddCallDataBilling(
                {record.key.co, record.key.ext, record.number, record.callerId, record.incoming ? 1 : 0}))
            log_.Write(" Звонок " + record.key.co + " " + record.key.ext +
                       " из Calls.dbf потерян: список номеров занят");
    }
}

void TolvamirTh::ReadSwitchPollLog(const fs::path& file) {
    std::string tail;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        if (ec) return;
        const std::uint64_t from = size > kSwitchPollTail ? size - kSwitchPollTail : 0;
        tail = ReadAt(in, from, static_cast<std::size_t>(size - from));
    }
    if (tail.empty()) return;  // emptied (about to be rewritten): no call in it
    const SwitchPollCall call = ParseSwitchPollTail(tail);
    lists_.AddCallDataBilling({call.co, call.ext, "", "", 0});
    log_.Write(" " + call.co + " " + call.ext + "  ");
}

TaskFactory BillingTaskFactory(SharedNumberLists& lists, ManagerLog& log, std::chrono::milliseconds pollInterval) {
    return [&lists, &log, pollInterval](const Settings& settings) -> std::unique_ptr<BackgroundTask> {
        return std::make_unique<TolvamirTh>(fs::path(std::string(qv::TrimBlanks(settings.data.billingFolder))), lists,
                                            log, pollInterval);
    };
}

}  // namespace qvmanager
