#include "server/web/records/web_record_query.h"

#include <algorithm>
#include <array>

#include "common/number_list.h"
#include "common/protocol_field.h"
#include "common/record_trailer.h"
#include "common/text.h"
#include "platform/fs/file.h"
#include "platform/mutex/named_mutex.h"
#include "server/console/records/record_query.h"
#include "server/console/server_state.h"
#include "server/web/records/digits.h"
#include "server/console/server_locks.h"

namespace qvhttp {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFormatByteAt = 12;
constexpr std::size_t kBytesPerSecondAt = 28;
constexpr std::uint64_t kCountedHeader = 44;
constexpr std::uint32_t kLowestBytesPerSecond = 1000;

bool RealDate(int year, int month, int day) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// "dd.mm.yyyy" -> "yyyymmdd".
std::string DayKey(std::string_view date) {
    return std::string(date.substr(6, 4)) + std::string(date.substr(3, 2)) + std::string(date.substr(0, 2));
}

// "yyyymmdd" -> "dd.mm.yyyy"; other texts unchanged.
std::string ShownDate(std::string_view key) {
    if (key.size() != 8) return std::string(key);
    return std::string(key.substr(6, 2)) + "." + std::string(key.substr(4, 2)) + "." + std::string(key.substr(0, 4));
}

// `text` as a log line may quote it: at most `most` bytes, control
// characters as '?', in quotes.
std::string Quoted(std::string_view text, std::size_t most) {
    std::string out = "\"";
    for (char c : text.substr(0, most)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return out + "\"";
}

qv::Result<std::vector<std::string>> ListOf(std::string_view text, std::string_view what) {
    std::vector<std::string> items;
    if (auto parsed = qv::ParseNumberList(text, items, what); !parsed)
        return qv::Fail(std::string(what) + " " + Quoted(text, 100) + " is refused: " +
                        parsed.error().message);
    if (items.empty() && !qv::NumberListItems(text).empty())
        return qv::Fail(std::string(what) + " " + Quoted(text, 100) + " stands for nothing");
    if (items.size() > kMaxWebListItems)
        return qv::Fail(std::string(what) + " stands for " + std::to_string(items.size()) + " items, more than " +
                        std::to_string(kMaxWebListItems));
    return items;
}

}  // namespace

bool IsWebQueryDate(std::string_view d) {
    if (d.size() != 10 || d[2] != '.' || d[5] != '.' || !DigitsAt(d, {0, 1, 3, 4, 6, 7, 8, 9})) return false;
    return RealDate(DigitsValue(d, 6, 4), DigitsValue(d, 3, 2), DigitsValue(d, 0, 2));
}

bool IsWebQueryTime(std::string_view t) {
    if (t.size() != 8 || t[2] != ':' || t[5] != ':' || !DigitsAt(t, {0, 1, 3, 4, 6, 7})) return false;
    return DigitsValue(t, 0, 2) < 24 && DigitsValue(t, 3, 2) < 60 && DigitsValue(t, 6, 2) < 60;
}

qv::CallPeriod WebQueryPlan::Period() const {
    qv::CallPeriod p{fromDate, fromTime, toDate, toTime, std::nullopt, std::nullopt};
    if (!lines.empty()) p.lines = lines;
    if (!numbers.empty()) p.numbers = numbers;
    return p;
}

qv::Result<WebQueryPlan> PlanWebQuery(const WebQueryTexts& t) {
    const std::pair<std::string_view, std::string_view> dates[] = {{"date1", t.date1}, {"date2", t.date2}};
    for (const auto& [name, value] : dates)
        if (!IsWebQueryDate(value))
            return qv::Fail(std::string(name) + " " + Quoted(value, 40) + " is no date dd.mm.yyyy");
    const std::pair<std::string_view, std::string_view> times[] = {{"time1", t.time1}, {"time2", t.time2}};
    for (const auto& [name, value] : times)
        if (!IsWebQueryTime(value))
            return qv::Fail(std::string(name) + " " + Quoted(value, 40) + " is no time hh:mm:ss");
    WebQueryPlan plan;
    plan.fromDate = DayKey(t.date1);
    plan.toDate = DayKey(t.date2);
    plan.fromTime = t.time1;
    plan.toTime = t.time2;
    auto lines = ListOf(t.lines, "the lines list");
    if (!lines) return tl::unexpected(lines.error());
    auto extensions = ListOf(t.ext, "the internal numbers list");
    if (!extensions) return tl::unexpected(extensions.error());
    auto numbers = ListOf(t.number, "the numbers list");
    if (!numbers) return tl::unexpected(numbers.error());
    plan.lines = std::move(*lines);
    plan.extensions = std::move(*extensions);
    plan.numbers = std::move(*numbers);
    return plan;
}

// ---- database rows ---------------------------------------------------------

WebRowFold::WebRowFold(const WebQueryPlan& plan, const Restriction& restriction)
    : extensions_(plan.extensions.begin(), plan.extensions.end()),
      allowed_(restriction.allowed.begin(), restriction.allowed.end()),
      restricted_(restriction.restricted) {}

bool WebRowFold::Passes(const std::string& ext, bool merged) const {
    if (!merged)
        return (extensions_.empty() || extensions_.contains(std::string_view(ext))) &&
               (!restricted_ || allowed_.contains(std::string_view(ext)));
    std::vector<std::string> items;
    (void)qv::ParseNumberList(ext, items, "the internal numbers of a row");
    const bool wanted = extensions_.empty() || std::any_of(items.begin(), items.end(), [&](const std::string& n) {
                            return extensions_.contains(std::string_view(n));
                        });
    const bool allowed = !restricted_ || (!items.empty() && std::all_of(items.begin(), items.end(), [&](const std::string& n) {
                                               return allowed_.contains(std::string_view(n));
                                           }));
    return wanted && allowed;
}

std::size_t WebRowFold::NewSlot(const qv::CallRow& row) {
    slots_.push_back(RecData{row.co, ShownDate(row.date), row.time, row.length, row.ext, row.number, row.callerId});
    kept_.push_back(false);
    return slots_.size() - 1;
}

void WebRowFold::Close(const Open& open) {
    RecData& recording = slots_[open.slot];
    if (open.merged) recording.length = qv::FormatCallLength(open.seconds);
    kept_[open.slot] = Passes(recording.ext, open.merged);
}

void WebRowFold::Add(const qv::CallRow& row) {
    switch (row.iext) {
        case 0: {
            const Open next{NewSlot(row), LengthSeconds(row.length), false};
            if (auto open = open_.find(std::string_view(row.co)); open != open_.end()) {
                Close(open->second);
                open->second = next;
            } else {
                open_.emplace(row.co, next);
            }
            break;
        }
        case 1: {
            const std::size_t slot = NewSlot(row);
            kept_[slot] = Passes(row.ext, false);
            break;
        }
        case 2: {
            auto open = open_.find(std::string_view(row.co));
            if (open == open_.end()) break;  // no main row of its line before it
            std::string& joined = slots_[open->second.slot].ext;
            joined += ',';
            joined += row.ext;
            open->second.seconds += LengthSeconds(row.length);
            open->second.merged = true;
            break;
        }
        default:
            break;
    }
}

WebQueryResult WebRowFold::Finish() {
    for (const auto& [line, open] : open_) Close(open);
    open_.clear();
    WebQueryResult result;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot)
        if (kept_[slot]) result.push_back(std::move(slots_[slot]));
    slots_.clear();
    kept_.clear();
    return result;
}

WebQueryResult QueryWebDatabase(const fs::path& recordsDb, const WebQueryPlan& plan, const Restriction& restriction,
                                const std::function<void(std::string_view)>& log) {
    auto table = qv::CallsTable::Open(recordsDb, qv::CallsTable::OpenMode::ReadOnly);
    if (!table) {
        if (log) log(" Веб-запрос записей: база записей не открыта: " + table.error().message);
        return {};
    }
    WebRowFold fold(plan, restriction);
    auto read = table->ForEachInPeriod(plan.Period(), [&](const qv::CallRow& row) { fold.Add(row); });
    if (!read && log) log(" Веб-запрос записей: база записей прочитана не до конца: " + read.error().message);
    return fold.Finish();
}

// ---- folder scan -----------------------------------------------------------

std::optional<RecData> WebScanRow(const ScanEntry& entry, char formatByte, std::uint32_t bytesPerSecond,
                                  std::uint64_t size, std::string_view trailer, const WebQueryPlan& plan,
                                  const Restriction& restriction) {
    if (formatByte != 'f' || size < qv::kRecordTrailerSize) return std::nullopt;
    auto parsed = qv::ParseRecordTrailer(std::span<const char>(trailer.data(), trailer.size()));
    if (!parsed) return std::nullopt;
    if (!plan.numbers.empty() && !InList(plan.numbers, qv::TrimBlanks(parsed->callerId)) &&
        !InList(plan.numbers, qv::TrimBlanks(parsed->number)))
        return std::nullopt;
    const unsigned index = parsed->layout == qv::TrailerLayout::Current ? parsed->extensionIndex : 0;
    const std::vector<std::string> tried = TrailerInternalNumbers(parsed->internalNumbers, index);
    const bool listed = std::any_of(tried.begin(), tried.end(), [&](const std::string& item) {
        return (plan.extensions.empty() || InList(plan.extensions, item)) && restriction.Allows(item);
    });
    if (!listed) return std::nullopt;
    const std::uint64_t seconds = (size - kCountedHeader) / std::max(bytesPerSecond, kLowestBytesPerSecond);
    const std::string& name = entry.fileName;
    const std::string digits = name.substr(name.size() - 10, 6);
    return RecData{entry.line,
                   ShownDate(entry.dayFolder),
                   digits.substr(0, 2) + ":" + digits.substr(2, 2) + ":" + digits.substr(4, 2),
                   qv::SecondsToTimeText(seconds),
                   parsed->internalNumbers,
                   parsed->number,
                   parsed->callerId};
}

namespace {

// Reads of one candidate: byte 12, bytes 28 to 31 and the last 200 bytes.
std::optional<RecData> ScanOne(const fs::path& file, const ScanEntry& entry, const WebQueryPlan& plan,
                               const Restriction& restriction) {
    auto f = qv::platform::File::Open(file, qv::platform::File::Mode::Read, 0644, true);
    if (!f) return std::nullopt;
    auto info = f->Info();
    if (!info || !info->regular || info->size < qv::kRecordTrailerSize) return std::nullopt;
    std::uint8_t format = 0;
    std::array<std::uint8_t, 4> rate{};
    std::string trailer(qv::kRecordTrailerSize, '\0');
    auto readAt = [&](std::uint64_t at, std::span<std::uint8_t> into) {
        auto n = f->ReadAt(at, into);
        return n && *n == into.size();
    };
    if (!readAt(kFormatByteAt, {&format, 1}) || !readAt(kBytesPerSecondAt, rate) ||
        !readAt(info->size - qv::kRecordTrailerSize,
                {reinterpret_cast<std::uint8_t*>(trailer.data()), trailer.size()}))
        return std::nullopt;
    const std::uint32_t bytesPerSecond = rate[0] | rate[1] << 8 | rate[2] << 16 | static_cast<std::uint32_t>(rate[3]) << 24;
    return WebScanRow(entry, static_cast<char>(format), bytesPerSecond, info->size, trailer, plan, restriction);
}

bool RealDayFolder(std::string_view name) {
    return name.size() == 8 && DigitsAt(name, {0, 1, 2, 3, 4, 5, 6, 7}) &&
           RealDate(DigitsValue(name, 0, 4), DigitsValue(name, 4, 2), DigitsValue(name, 6, 2));
}

}  // namespace

WebQueryResult ScanWebFolders(const fs::path& storageRoot, const fs::path& lockFolder, const WebQueryPlan& plan,
                              const Restriction& restriction, const std::function<void(std::string_view)>& log) {
    if (storageRoot.empty()) return {};
    QueryKeys keys;
    keys.valid = true;
    keys.fromDay = std::stoll(plan.fromDate);
    keys.toDay = std::stoll(plan.toDate);
    auto timeNumber = [](const std::string& t) { return std::stoll(t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 2)); };
    keys.fromTime = timeNumber(plan.fromTime);
    keys.toTime = timeNumber(plan.toTime);
    keys.linesOn = !plan.lines.empty();
    keys.lines = plan.lines;

    qv::platform::NamedMutex conv("mutexconv", lockFolder);
    conv.SetRank(LockRank::MutexConv);
    qv::platform::NamedMutexGuard guard(conv);
    if (!guard) {
        if (log) log(" Веб-запрос записей: mutexconv не получен: " + conv.LastError());
        return {};
    }
    const fs::path voiceData = VoiceDataFolder(storageRoot);
    WebQueryResult result;
    for (const ScanEntry& entry : ListScanEntries(voiceData, keys)) {
        if (!RealDayFolder(entry.dayFolder)) continue;
        if (auto row = ScanOne(voiceData / entry.dayFolder / entry.fileName, entry, plan, restriction))
            result.push_back(std::move(*row));
    }
    return result;
}

// ---- the whole query -------------------------------------------------------

void RunWebRecordQuery(ServerState& state, std::string_view userName, const WebQueryTexts& texts,
                       WebQueryResult& result) {
    result.clear();
    auto log = [&](std::string_view line) { state.log.Write(line); };
    auto plan = PlanWebQuery(texts);
    if (!plan) {
        log(" Веб-запрос записей: " + plan.error().message);
        return;
    }
    auto view = ViewForUser(state, std::string(userName));
    if (!view) return;  // a user gone or inactive sees nothing
    auto held = Take(state.serverDataLock);
    if (!held.owns_lock()) return;
    if (view->databaseInUse)
        result = QueryWebDatabase(qv::RecordsDbPath(view->databaseFolder), *plan, view->restriction, log);
    else
        result = ScanWebFolders(view->storageRoot, qv::platform::InstallLockFolder(state.dataFolder.parent_path()),
                                *plan, view->restriction, log);
}

}  // namespace qvhttp
