#include "server/console/records/folder_scan.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "common/protocol_field.h"
#include "common/record_trailer.h"
#include "platform/mutex/named_mutex.h"
#include "server/console/server_locks.h"

namespace qvhttp {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeadSize = 32;
constexpr std::size_t kFormatByte = 12;
constexpr std::size_t kBytesPerSecondAt = 28;
constexpr std::uint64_t kCountedHeader = 44;
constexpr std::uint32_t kLowestBytesPerSecond = 1000;

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t Number(std::string_view digits) {
    std::int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

std::string_view Trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\0'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Names of the entries of `folder` in name order; none when it cannot be listed.
std::vector<std::string> SortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<ScanEntry> ListScanEntries(const fs::path& voiceData, const QueryKeys& keys) {
    std::vector<ScanEntry> entries;
    if (!keys.valid) return entries;
    for (const std::string& dayName : SortedNames(voiceData)) {
        if (dayName.size() != 8 || !AllDigits(dayName)) continue;  // a stray folder is passed over
        const std::int64_t day = Number(dayName);
        if (day < keys.fromDay || day > keys.toDay) continue;
        for (const std::string& name : SortedNames(voiceData / dayName)) {
            if (name.size() < 10 || name[0] == '.') continue;
            const std::string_view timeDigits = std::string_view(name).substr(name.size() - 10, 6);
            if (!AllDigits(timeDigits)) continue;
            const std::int64_t time = Number(timeDigits);
            if (day == keys.fromDay && time < keys.fromTime) continue;
            if (day == keys.toDay && time > keys.toTime) continue;
            std::string line = name.substr(0, name.size() - 10);
            if (keys.linesOn && !InList(keys.lines, line)) continue;
            entries.push_back({dayName, name, time, std::move(line)});
        }
    }
    return entries;
}

std::optional<std::string> ScanRowFromBytes(const ScanEntry& entry, std::string_view head, std::uint64_t size,
                                            std::string_view trailer, const QueryKeys& keys,
                                            const Restriction& restriction) {
    if (head.size() < kHeadSize || head[kFormatByte] != 'f') return std::nullopt;
    if (size < qv::kRecordTrailerSize || trailer.size() != qv::kRecordTrailerSize) return std::nullopt;
    auto parsed = qv::ParseRecordTrailer(std::span<const char>(trailer.data(), trailer.size()));
    if (!parsed) return std::nullopt;
    const unsigned index = parsed->layout == qv::TrailerLayout::Current ? parsed->extensionIndex : 0;

    if (keys.numbersOn && !InList(keys.numbers, Trimmed(parsed->callerId)) &&
        !InList(keys.numbers, Trimmed(parsed->number)))
        return std::nullopt;
    const std::vector<std::string> examined = TrailerInternalNumbers(parsed->internalNumbers, index);
    const bool passes = std::any_of(examined.begin(), examined.end(), [&](const std::string& item) {
        return (!keys.extensionsOn || InList(keys.extensions, item)) &&
               (!restriction.restricted || (!item.empty() && restriction.Allows(item)));
    });
    if (!passes) return std::nullopt;

    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])); };
    const std::uint32_t bytesPerSecond = byte(kBytesPerSecondAt) | byte(kBytesPerSecondAt + 1) << 8 |
                                         byte(kBytesPerSecondAt + 2) << 16 | byte(kBytesPerSecondAt + 3) << 24;
    const std::uint64_t seconds = (size - kCountedHeader) / std::max(bytesPerSecond, kLowestBytesPerSecond);

    const std::string& d = entry.dayFolder;
    const std::string& f = entry.fileName;
    const std::string t = f.substr(f.size() - 10, 6);
    const std::string dateTime =
        d.substr(6, 2) + "." + d.substr(4, 2) + "." + d.substr(0, 4) + " " + t.substr(0, 2) + ":" + t.substr(2, 2) +
        ":" + t.substr(4, 2);
    std::string row;
    row.reserve(kScanRowSize);
    row += qv::FieldBytes(dateTime, 30);
    row += qv::FieldBytes(entry.line, 30);
    row += qv::FieldBytes(qv::SecondsToTimeText(seconds), 10);
    row += qv::FieldBytes(parsed->number, 35);
    row += qv::FieldBytes(parsed->internalNumbers, 100);
    row += qv::FieldBytes(parsed->callerId, 30);
    row += qv::FieldBytes(parsed->comment, 100);
    row += qv::FieldBytes(parsed->keepMark == 'I' ? "0" : "1", 1);
    row += qv::FieldBytes(std::to_string(index), 2);
    return row;
}

std::optional<std::string> ScanRowOf(const fs::path& file, const ScanEntry& entry, const QueryKeys& keys,
                                     const Restriction& restriction) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec || size < std::max<std::uint64_t>(kHeadSize, qv::kRecordTrailerSize)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string head(kHeadSize, '\0'), trailer(qv::kRecordTrailerSize, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    in.seekg(static_cast<std::streamoff>(size - qv::kRecordTrailerSize));
    in.read(trailer.data(), static_cast<std::streamsize>(trailer.size()));
    if (!in) return std::nullopt;
    return ScanRowFromBytes(entry, head, size, trailer, keys, restriction);
}

std::string ScanBatchBytes(const std::vector<std::string>& rows) {
    std::string out = qv::FieldBytes("yes", 10) + qv::FieldBytes(std::to_string(rows.size()), 10);
    for (const std::string& row : rows) out += row;
    return out;
}

std::string ScanEndBytes() { return qv::FieldBytes("no", 10); }

qv::Status RunFolderScan(qv::platform::Connection& push, const fs::path& storageRoot, const fs::path& lockFolder,
                         const QueryKeys& keys, const Restriction& restriction) {
    const fs::path voiceData = VoiceDataFolder(storageRoot);
    std::vector<ScanEntry> entries;
    if (!storageRoot.empty()) {
        qv::platform::NamedMutex conv("mutexconv", lockFolder);
        conv.SetRank(LockRank::MutexConv);
        qv::platform::NamedMutexGuard guard(conv);
        if (!guard) {
            // The console still gets the end of an empty result.
            (void)push.WriteAll(ScanEndBytes());
            return qv::Fail("mutexconv: " + conv.LastError());
        }
        entries = ListScanEntries(voiceData, keys);
    }
    std::vector<std::string> batch;
    for (const ScanEntry& entry : entries) {
        auto row = ScanRowOf(voiceData / entry.dayFolder / entry.fileName, entry, keys, restriction);
        if (!row) continue;
        batch.push_back(std::move(*row));
        if (batch.size() == kScanBatchRows) {
            if (auto sent = push.WriteAll(ScanBatchBytes(batch)); !sent) return sent;
            batch.clear();
        }
    }
    std::string closing = batch.empty() ? "" : ScanBatchBytes(batch);
    closing += ScanEndBytes();
    return push.WriteAll(closing);
}

}  // namespace qvhttp
