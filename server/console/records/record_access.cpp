#include "server/console/records/record_access.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "common/number_list.h"
#include "common/protocol_field.h"
#include "common/record_trailer.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace fs = std::filesystem;

namespace {

// The number that the digits at `at` (from 0), `count` of them, spell; -1
// when one of them is missing or not a digit.
int DigitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

qv::Result<RecordKey> MakeKey(std::string_view line, std::string_view date, std::size_t timeAt,
                              std::string_view time) {
    const int day = DigitsAt(date, 0, 2), month = DigitsAt(date, 3, 2), year = DigitsAt(date, 6, 4);
    const int hour = DigitsAt(time, timeAt, 2), minute = DigitsAt(time, timeAt + 3, 2),
              second = DigitsAt(time, timeAt + 6, 2);
    if (day < 0 || month < 0 || year < 0) return qv::Fail("date \"" + std::string(date) + "\" is not dd.mm.yyyy");
    if (hour < 0 || minute < 0 || second < 0)
        return qv::Fail("time \"" + std::string(time) + "\" is not hh mm ss");
    if (line.empty()) return qv::Fail("no line name");
    char folder[40];
    std::snprintf(folder, sizeof folder, "%04d%02d%02d", year, month, day);
    return RecordKey{std::string(line), folder, hour, minute, second};
}

}  // namespace

bool Restriction::Allows(std::string_view internalNumber) const {
    if (!restricted) return true;
    return std::find(allowed.begin(), allowed.end(), internalNumber) != allowed.end();
}

bool Restriction::AllowsAny(const std::vector<std::string>& internalNumbers) const {
    if (!restricted) return true;
    return std::any_of(internalNumbers.begin(), internalNumbers.end(),
                       [&](const std::string& n) { return !n.empty() && Allows(n); });
}

Restriction RestrictionOf(bool firstUser, std::string_view allowedText) {
    Restriction r;
    if (firstUser) return r;
    const qv::Status parsed = qv::ParseNumberList(allowedText, r.allowed, "the allowed internal numbers");
    r.restricted = !r.allowed.empty() || !parsed;
    if (!parsed) r.problem = parsed.error().message;
    return r;
}

void LogAllowedListProblem(ServerState& state, const std::string& user, const std::string& problem) {
    // Once a minute per user: every query and every new record would repeat it.
    if (auto admitted = state.refusals.Admit("allowed list|" + user))
        state.log.Write(" Пользователь " + user + ": " + problem + qv::LogThrottle::SkippedNote(*admitted));
}

std::optional<RecordRequestView> ViewForUser(ServerState& state, const std::string& user) {
    auto lock = Take(state.serverDataLock);
    if (!lock.owns_lock()) return std::nullopt;
    const auto& users = state.settings.users;
    auto it = std::find_if(users.begin(), users.end(), [&](const qv::UserData& u) { return u.name == user; });
    if (it == users.end() || it->active == 0) return std::nullopt;
    RecordRequestView view;
    view.restriction = RestrictionOf(it == users.begin(), it->allowedLines);
    view.databaseInUse = state.settings.databaseInUse == 1;
    view.databaseFolder = state.settings.databaseFolder;
    view.storageRoot = state.settings.storageRoot;
    lock.unlock();
    if (!view.restriction.problem.empty()) LogAllowedListProblem(state, user, view.restriction.problem);
    return view;
}

std::string RecordKey::DatabaseTime() const {
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    return text;
}

qv::Result<RecordKey> KeyFromDateTime(std::string_view line, std::string_view dateTime) {
    return MakeKey(line, dateTime, 11, dateTime);
}

qv::Result<RecordKey> KeyFromDateAndTime(std::string_view line, std::string_view date, std::string_view time) {
    return MakeKey(line, date, 0, time);
}

fs::path VoiceDataFolder(const fs::path& storageRoot) { return storageRoot / "VoiceData"; }

qv::Result<fs::path> StoredRecordingPath(const fs::path& storageRoot, const RecordKey& key) {
    if (storageRoot.empty()) return qv::Fail("no storage folder in the settings");
    auto name = qv::StoredRecordingName(key.line, key.hour, key.minute, key.second);
    if (!name) return tl::unexpected(name.error());
    return VoiceDataFolder(storageRoot) / key.dayFolder / *name;
}

std::optional<std::string> ReadTrailerBytes(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size < qv::kRecordTrailerSize) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(qv::kRecordTrailerSize, '\0');
    in.seekg(static_cast<std::streamoff>(size - qv::kRecordTrailerSize));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in) return std::nullopt;
    return bytes;
}

std::vector<std::string> TrailerInternalNumbers(std::string_view field, unsigned extensionIndex) {
    std::vector<std::string> items;
    (void)qv::ParseNumberList(field, items, "the internal numbers of a trailer");
    if (items.empty()) items.emplace_back();
    if (extensionIndex == 0) return items;
    if (extensionIndex > items.size()) return {};
    return {items[extensionIndex - 1]};
}

std::vector<std::string> RecordInternalNumbers(const fs::path& file, const RecordKey& key,
                                               const RecordRequestView& view) {
    std::vector<std::string> numbers;
    if (auto bytes = ReadTrailerBytes(file)) {
        if (auto trailer = qv::ParseRecordTrailer(*bytes))
            numbers = TrailerInternalNumbers(trailer->internalNumbers, trailer->extensionIndex);
    }
    if (view.databaseInUse) {
        auto table = qv::CallsTable::Open(qv::RecordsDbPath(view.databaseFolder), qv::CallsTable::OpenMode::ReadOnly);
        if (table) {
            const std::string time = key.DatabaseTime();
            if (auto rows = table->SelectRange(key.dayFolder, time, key.dayFolder, time))
                for (const qv::CallRow& row : *rows)
                    if (row.co == key.line) numbers.push_back(row.ext);
        }
    }
    return numbers;
}

qv::Result<fs::path> PermittedRecordingPath(const RecordRequestView& view, const RecordKey& key) {
    auto path = StoredRecordingPath(view.storageRoot, key);
    if (!path) return path;
    if (view.restriction.restricted && !view.restriction.AllowsAny(RecordInternalNumbers(*path, key, view)))
        return qv::Fail("запись " + path->filename().string() + " не относится к разрешённым внутренним номерам");
    return path;
}

}  // namespace qvhttp
