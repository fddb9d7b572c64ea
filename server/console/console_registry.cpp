#include "server/console/console_registry.h"

#include <algorithm>

#include "common/text.h"
#include "platform/fs/file_ops.h"
#include "server/console/server_log.h"

namespace qvhttp {

namespace {

constexpr std::size_t kMaxTextBytes = 255;

void PutText(std::string& out, std::string_view utf8) {
    std::string bytes = qv::Utf8ToCp1251(utf8);
    if (bytes.size() > kMaxTextBytes) bytes.resize(kMaxTextBytes);
    out.push_back(char(std::uint8_t(bytes.size())));
    out += bytes;
}

// One length-prefixed text at `at`; nullopt when the bytes end first.
std::optional<std::string> TakeText(std::string_view bytes, std::size_t& at) {
    if (at >= bytes.size()) return std::nullopt;
    const std::size_t length = std::uint8_t(bytes[at]);
    if (bytes.size() - at - 1 < length) return std::nullopt;
    std::string text = qv::Cp1251ToUtf8(bytes.substr(at + 1, length));
    at += 1 + length;
    return text;
}

}  // namespace

std::string EncodeOnlineConsoleList(const std::vector<ConsoleEntry>& entries) {
    std::string out;
    for (const ConsoleEntry& e : entries) {
        PutText(out, e.address);
        PutText(out, e.user);
    }
    return out;
}

std::vector<ConsoleEntry> DecodeOnlineConsoleList(std::string_view bytes) {
    std::vector<ConsoleEntry> entries;
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto address = TakeText(bytes, at);
        if (!address) break;
        auto user = TakeText(bytes, at);
        if (!user) break;
        entries.push_back({std::move(*address), std::move(*user)});
    }
    return entries;
}

ConsoleRegistry::ConsoleRegistry(RankedMutex& lock, std::filesystem::path onlineListFile, const ServerLog& log)
    : lock_(lock), file_(std::move(onlineListFile)), log_(log) {}

void ConsoleRegistry::Upsert(const std::string& address, const std::string& user) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const ConsoleEntry& e) { return e.address == address; });
    if (it == entries_.end())
        entries_.push_back({address, user});
    else
        it->user = user;
}

void ConsoleRegistry::WriteListLocked() {
    if (entries_.empty()) {
        std::error_code ec;
        std::filesystem::remove(file_, ec);
        if (ec) log_.Write(" Не удалось удалить " + file_.string() + ": " + ec.message());
        return;
    }
    if (auto written = qv::platform::WriteFileAtomically(file_, EncodeOnlineConsoleList(entries_), 0600); !written)
        log_.Write(" Не удалось записать список консолей: " + written.error().message);
}

bool ConsoleRegistry::RegisterConsole(const std::string& address, const std::string& user) {
    auto lock = Take(lock_);
    if (!lock.owns_lock()) {
        log_.Write(" Консоль " + address + " не зарегистрирована: список консолей занят");
        return false;
    }
    Upsert(address, user);
    WriteListLocked();
    return true;
}

bool ConsoleRegistry::RemoveConsole(const std::string& address) {
    auto lock = Take(lock_);
    if (!lock.owns_lock()) {
        log_.Write(" Выход консоли " + address + " не выполнен: список консолей занят");
        return false;
    }
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const ConsoleEntry& e) { return e.address == address; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    WriteListLocked();
    if (onRemoved_) onRemoved_(address);
    return true;
}

std::optional<std::string> ConsoleRegistry::ConsoleUserOf(const std::string& address) {
    auto lock = Take(lock_);
    if (!lock.owns_lock()) return std::nullopt;
    for (const ConsoleEntry& e : entries_)
        if (e.address == address) return e.user;
    return std::nullopt;
}

std::optional<std::vector<ConsoleEntry>> ConsoleRegistry::Snapshot() {
    auto lock = Take(lock_);
    if (!lock.owns_lock()) return std::nullopt;
    return entries_;
}

void ConsoleRegistry::ReloadConsoleRegistry(const std::filesystem::path& restartFlag) {
    auto lock = Take(lock_);
    if (lock.owns_lock()) {
        if (auto bytes = qv::platform::ReadWholeFile(file_)) {
            for (ConsoleEntry& e : DecodeOnlineConsoleList(*bytes)) Upsert(e.address, e.user);
        } else {
            log_.Write(" Список консолей не прочитан: " + bytes.error().message);
        }
    }
    std::error_code ec;
    std::filesystem::remove(restartFlag, ec);
    if (ec) log_.Write(" Не удалось удалить " + restartFlag.string() + ": " + ec.message());
}

}  // namespace qvhttp
