#include "manager/numbers/ip_number_th.h"

#include "platform/process/thread_name.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>
#include <system_error>

#include "common/ip_call_data_file.h"
#include "common/number_event_file.h"
#include "manager/numbers/number_journal.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace qvmanager {

namespace fs = std::filesystem;

namespace {

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

IpNumberTh::IpNumberTh(fs::path serviceFolder, SharedNumberLists& lists, ManagerLog& log,
                       std::chrono::milliseconds watchRetry)
    : folder_(std::move(serviceFolder)), lists_(lists), log_(log), watchRetry_(watchRetry) {
    // The first watch and sweep run here, so a caller that starts the movers
    // after this constructor finds the numbers of every file already waiting.
    const bool watching = StartWatch();
    if (!watching) Sweep();  // a folder that exists but cannot be watched still has its files read
    thread_ = std::jthread([this, watching](std::stop_token stop) {
        qv::platform::NameCurrentThread("IpNumberTh");
        if (!watching) RetryWatch(stop);
    });
}

IpNumberTh::~IpNumberTh() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    std::unique_ptr<qv::platform::FolderWatch> watch;
    {
        std::lock_guard lock(mutex_);
        watch.swap(watch_);
    }
    if (watch) watch->Stop();
}

bool IpNumberTh::watching() const {
    std::lock_guard lock(mutex_);
    return watch_ != nullptr;
}

bool IpNumberTh::StartWatch() {
    qv::platform::FolderWatch::Options options;
    options.threadName = "IpNumberWatch";
    auto watch = qv::platform::FolderWatch::Start(
        folder_, options, [this](qv::platform::WatchEvent, const std::string& name) { ReadNumberFile(name); },
        [this] { Sweep(); });
    if (!watch) {
        log_.WriteOnce("ipnumbers-watch", " Папка " + folder_.string() + " не отслеживается (" + watch.error().message +
                                              "), номера с регистраторов не принимаются");
        return false;
    }
    log_.Forget("ipnumbers-watch");
    {
        std::lock_guard lock(mutex_);
        watch_ = std::move(*watch);
    }
    Sweep();  // files written before the watch began
    return true;
}

void IpNumberTh::RetryWatch(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, stop, watchRetry_, [] { return false; });
        }
        if (stop.stop_requested() || StartWatch()) return;
    }
}

void IpNumberTh::Sweep() {
    std::error_code ec;
    std::vector<SweptFile> found;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!qv::IsIpCallDataFileName(name) && !qv::ParseNumberFileName(name)) continue;
        std::error_code timeError;
        const fs::file_time_type written = fs::last_write_time(it->path(), timeError);
        found.push_back({timeError ? fs::file_time_type::min() : written, std::move(name)});
    }
    OrderAsWritten(found);
    for (const SweptFile& file : found) ReadNumberFile(file.name);
}

namespace {

// The counter a file's writer family counts, and which family: network
// calls, ZM readers, ZM4 processors (each keeps its own counter).
std::pair<int, int> FamilyAndCounter(const std::string& name) {
    if (qv::IsIpCallDataFileName(name)) return {0, std::atoi(name.c_str() + std::strlen("ipcalldatas"))};
    const std::optional<qv::NumberFileName> number = qv::ParseNumberFileName(name);
    if (!number) return {3, 0};
    const bool zm4 = number->deviceId.size() > 9 && number->deviceId[9] == '4';
    return {zm4 ? 2 : 1, number->counter};
}

}  // namespace

void OrderAsWritten(std::vector<SweptFile>& files) {
    struct Key {
        int family, counter;
    };
    std::vector<std::pair<Key, SweptFile>> keyed;
    keyed.reserve(files.size());
    for (SweptFile& f : files) {
        const auto [family, counter] = FamilyAndCounter(f.name);
        keyed.push_back({{family, counter}, std::move(f)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second.written, a.first.family, a.first.counter, a.second.name) <
               std::tie(b.second.written, b.first.family, b.first.counter, b.second.name);
    });
    // Files of one clock tick and family: their counters run 1, 2, ... 99, 0,
    // 1, ..., so the sequence begins after the widest gap around the circle
    // (99, 0, 1 of one tick read in that order, not 0, 1, 99).
    for (std::size_t begin = 0; begin < keyed.size();) {
        std::size_t end = begin + 1;
        while (end < keyed.size() && keyed[end].second.written == keyed[begin].second.written &&
               keyed[end].first.family == keyed[begin].first.family)
            ++end;
        if (end - begin > 1) {
            std::size_t first = begin;
            int widest = keyed[begin].first.counter + qv::kNumberEventCounterLimit - keyed[end - 1].first.counter;
            for (std::size_t i = begin + 1; i < end; ++i) {
                const int gap = keyed[i].first.counter - keyed[i - 1].first.counter;
                if (gap > widest) {
                    widest = gap;
                    first = i;
                }
            }
            std::rotate(keyed.begin() + static_cast<std::ptrdiff_t>(begin), keyed.begin() + static_cast<std::ptrdiff_t>(first),
                        keyed.begin() + static_cast<std::ptrdiff_t>(end));
        }
        begin = end;
    }
    files.clear();
    for (auto& [key, file] : keyed) files.push_back(std::move(file));
}

void IpNumberTh::ReadNumberFile(const std::string& name) {
    const bool network = qv::IsIpCallDataFileName(name);
    const std::optional<qv::NumberFileName> number = network ? std::nullopt : qv::ParseNumberFileName(name);
    if (!network && !number) return;

    std::lock_guard reading(readMutex_);
    const fs::path file = folder_ / name;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;  // gone already, or not a plain file
    const std::string token = FileToken(file).value_or(std::string());
    // When it was written: the recording it belongs to is the one whose call it fell in.
    const auto info = qv::platform::InfoOf(file, false);
    const std::int64_t written = info ? info->modifiedMs : 0;
    auto bytes = qv::platform::ReadWholeFile(file);
    if (!bytes) return;  // deleted meanwhile; a later change brings it back
    // The file goes only once its entry is in the lists and their journal,
    // so a manager killed in between finds it again, or finds it imported.
    auto deleteFile = [&] {
        // A file written anew under the same name meanwhile is left for its own change record.
        if (!token.empty() && FileToken(file) != token) {
            lists_.ImportedFileGone(token);
            return;
        }
        if (auto removed = qv::platform::RemoveRetried(file, {3, std::chrono::milliseconds(10)}); !removed)
            log_.WriteOnce("ipnumbers-delete:" + name, " Файл " + file.string() + " не удалён: " + removed.error().message);
        else
            log_.Forget("ipnumbers-delete:" + name);
        if (!token.empty()) lists_.ImportedFileGone(token);
    };
    if (!token.empty() && lists_.AlreadyImported(token)) {
        deleteFile();  // read before a restart: its entry came back with the journal
        return;
    }

    if (network) {
        auto call = qv::ParseIpCallDataFile(*bytes);
        if (!call) {
            deleteFile();
            log_.Write(" Файл " + name + " не принят: " + call.error().message);
            return;
        }
        IpCallEntry entry{call->startText, call->deviceId, TwoDigits(call->line),
                          call->numberA,   call->numberB,  call->incoming ? "1" : "0"};
        if (!lists_.PutNetworkCall(entry, token)) log_.Write(" Номер из файла " + name + " потерян: список номеров занят");
        deleteFile();
        return;
    }
    auto content = qv::ParseNumberFileContent(*bytes);
    if (!content) {
        deleteFile();
        log_.Write(" Файл " + name + " не принят: " + content.error().message);
        return;
    }
    ZmNumberEntry entry{number->deviceId, std::to_string(number->line), content->number,
                        static_cast<std::uint8_t>(content->incoming ? 1 : 0)};
    entry.writtenMs = written;
    if (!lists_.PutDeviceNumber(entry, token)) log_.Write(" Номер из файла " + name + " потерян: список номеров занят");
    deleteFile();
}

TaskFactory IpNumberTaskFactory(fs::path serviceFolder, SharedNumberLists& lists, ManagerLog& log) {
    return [serviceFolder, &lists, &log](const Settings&) -> std::unique_ptr<BackgroundTask> {
        return std::make_unique<IpNumberTh>(serviceFolder, lists, log);
    };
}

}  // namespace qvmanager
