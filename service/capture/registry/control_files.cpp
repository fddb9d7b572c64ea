#include "service/capture/registry/control_files.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "platform/mutex/named_mutex.h"
#include "platform/watch/folder_watch.h"
#include "service/capture/registry/registry_log.h"
#include "service/capture/scan/reader_set.h"
#include "service/capture/service_form.h"

namespace qvservice::registry {

namespace fs = std::filesystem;

namespace {

// Names queued for the handler; beyond this the folder is swept instead.
constexpr std::size_t kQueueLimit = 1024;
constexpr std::int64_t kSearchSliceMs = 100;

bool IsControlFileName(std::string_view name) {
    return name.size() == kControlFileNameLength && name.substr(0, kControlFilePrefix.size()) == kControlFilePrefix;
}

// Up to `limit` bytes of the file; nothing when it cannot be opened.
std::optional<std::vector<std::uint8_t>> ReadBlock(const fs::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(limit);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

ControlRequestTarget ReaderSetTarget(ReaderSet& readers, qv::DeviceKind kind, std::size_t blockBytes) {
    ControlRequestTarget t;
    t.blockBytes = blockBytes;
    t.requestWrite = [&readers, kind, blockBytes](std::string_view id, std::span<const std::uint8_t> bytes) {
        std::vector<std::uint8_t> block(blockBytes, 0);
        std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
        return readers.RequestWrite(kind, id, block);
    };
    t.requestRead = [&readers, kind](std::string_view id) { return readers.RequestRead(kind, id); };
    return t;
}

ControlFileHandler::ControlFileHandler(TForm1& form, const ControlFileTargets& targets, qv::platform::Clock* sleeper)
    : form_(form), targets_(targets), sleeper_(sleeper ? *sleeper : qv::platform::RealClock()) {}

ControlFileHandler::~ControlFileHandler() {
    search_.request_stop();
    if (search_.joinable()) search_.join();
}

void ControlFileHandler::Log(std::string_view deviceId, const std::string& message) {
    WriteRegistryLog(form_.DataFolder, deviceId, message, sleeper_.WallNow());
}

void ControlFileHandler::HandleAll() {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(form_.ServiceFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (IsControlFileName(name)) names.push_back(std::move(name));
    }
    if (ec) Log({}, "Не удалось просмотреть папку " + form_.ServiceFolder + " в поисках файлов управления: " + ec.message());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) HandleControlFile(name);
}

void ControlFileHandler::HandleControlFile(const std::string& name) {
    // Only our own names: other programs' files of the same length stay.
    if (!IsControlFileName(name)) return;
    const char request = name[6];
    const std::string deviceId = name.substr(7);
    const char kind = deviceId[8];
    const fs::path path = fs::path(form_.ServiceFolder) / name;
    const std::string file = "файл управления " + PrintableText(name);

    if (kind == '1' && request == 'a') {
        StartSearch(name);
        return;
    }

    const ControlRequestTarget* target = nullptr;
    std::size_t blockBytes = kUsbBlockBytes;
    switch (kind) {
        case 'S': case 'K': case 'M': case 'W':
            target = targets_.Find(kind);
            blockBytes = target ? target->blockBytes : (kind == 'W' ? kZwnBlockBytes : kUsbBlockBytes);
            break;
        case '1': blockBytes = kZ1wSettingsBytes; break;
        default: break;
    }
    // The block is read before the lock is taken; only the requests change under it.
    const std::optional<std::vector<std::uint8_t>> block = ReadBlock(path, blockBytes);

    std::string outcome;  // logged after the lock is released
    {
        qv::platform::NamedMutex mutex("pjunh947237");
        mutex.SetRank(ServiceLock::Exchange);
        qv::platform::NamedMutexGuard held(mutex);
        const bool write = request == 'c';
        const bool read = request == 'r';
        if (!write && !read) {
            outcome = "неизвестный запрос '" + PrintableText(std::string(1, request)) + "' в имени: " + file + " удалён без действия";
        } else if (!block) {
            outcome = file + " исчез до чтения (уже обработан или удалён): запрос не поставлен";
        } else if (write && block->size() < blockBytes) {
            outcome = file + " короче блока параметров (" + std::to_string(block->size()) + " байт из " +
                      std::to_string(blockBytes) + "): запись параметров не поставлена";
        } else if (kind == '1') {
            zwnlinfo* entry = form_.Network.Registry.FindZwnDevice(deviceId);
            if (!entry) {
                outcome = "устройство Z1W не известно: " + file + " удалён без действия";
            } else if (write) {
                entry->RequestWrite(std::span(*block).first(kZ1wSettingsBytes));
            } else {
                entry->RequestRead();
            }
        } else if (kind == 'S' || kind == 'K' || kind == 'M' || kind == 'W') {
            if (write) std::copy_n(block->begin(), std::min(block->size(), form_.ParamBlock.size()), form_.ParamBlock.begin());
            if (!target) {
                outcome = "чтение устройств этого типа в эту сборку не входит: " + file + " удалён без действия";
            } else if (write ? !target->requestWrite(deviceId, *block) : !target->requestRead(deviceId)) {
                outcome = "программа чтения устройства не работает: " + file + " удалён без действия";
            }
        } else {
            outcome = "неизвестный тип устройства в имени: " + file + " удалён без действия";
        }
    }

    std::error_code ec;
    fs::remove(path, ec);
    if (ec) outcome += (outcome.empty() ? "" : "; ") + std::string("не удалось удалить ") + file + ": " + ec.message();
    if (!outcome.empty()) Log(deviceId, outcome);
}

void ControlFileHandler::StartSearch(const std::string& name) {
    std::lock_guard lock(searchMutex_);
    searchUntilMs_ = sleeper_.NowMs() + kSearchMs;
    if (searching_) return;  // the running search now lasts 15 s from this request
    if (search_.joinable()) search_.join();  // the previous search has ended
    searching_ = true;
    search_ = std::jthread([this, name](std::stop_token stop) {
        form_.Network.SearchActive = true;
        form_.Network.Registry.StartSniffer();
        while (!stop.stop_requested()) {
            std::int64_t left;
            {
                std::lock_guard l(searchMutex_);
                left = searchUntilMs_ - sleeper_.NowMs();
                if (left <= 0) {
                    searching_ = false;
                    break;
                }
            }
            sleeper_.SleepMs(std::min(left, kSearchSliceMs));
        }
        form_.Network.SearchActive = false;
        searching_ = false;
        std::error_code ec;
        fs::remove(fs::path(form_.ServiceFolder) / name, ec);
        if (ec) Log({}, "Не удалось удалить файл управления " + name + ": " + ec.message());
    });
}

void RunControlFileWatch(TForm1& form, const ControlFileTargets& targets, std::stop_token stop,
                         qv::platform::Clock* sleeper) {
    ControlFileHandler handler(form, targets, sleeper);
    RankedMutex mutex{"ControlQueue", ServiceLock::ControlQueue};
    std::condition_variable_any wake;
    std::deque<std::string> queue;
    bool sweep = true;  // files written before the watch began

    qv::platform::FolderWatch::Options options;
    options.threadName = "ZWNWriteWatch";
    auto watch = qv::platform::FolderWatch::Start(
        form.ServiceFolder, options,
        [&](qv::platform::WatchEvent, const std::string& name) {
            if (!IsControlFileName(name)) return;
            {
                std::lock_guard lock(mutex);
                if (queue.size() < kQueueLimit) queue.push_back(name);
                else sweep = true;
            }
            wake.notify_one();
        },
        [&] {
            {
                std::lock_guard lock(mutex);
                sweep = true;
            }
            wake.notify_one();
        });
    if (!watch) {
        WriteRegistryLog(form.DataFolder, {},
                         "Файлы управления устройствами не принимаются: " + watch.error().message, std::time(nullptr));
        std::unique_lock lock(mutex);
        wake.wait(lock, stop, [] { return false; });
        return;
    }

    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        wake.wait(lock, stop, [&] { return sweep || !queue.empty(); });
        if (stop.stop_requested()) break;
        const bool sweepNow = std::exchange(sweep, false);
        std::deque<std::string> names;
        names.swap(queue);
        lock.unlock();
        if (sweepNow) handler.HandleAll();
        for (const std::string& name : names) handler.HandleControlFile(name);
        lock.lock();
    }
    lock.unlock();
    (*watch)->Stop();
}

}  // namespace qvservice::registry
