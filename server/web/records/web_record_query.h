// RunWebRecordQuery: the record query of one web session. It replaces the
// session's WebQueryResult with the recordings of a period that the session's
// user may see, narrowed by the query form's lists of lines, internal numbers
// (extensions) and dialled or caller numbers.
//
// Checked first: the dates must be real dates "dd.mm.yyyy" and the times real
// times "hh:mm:ss", and each list (ParseNumberList syntax) may stand for at
// most kMaxWebListItems items, and a list text that holds items must stand
// for at least one (a bad range such as "9-1" alone would otherwise lift the
// filter); otherwise the result is empty and the server log says why. The rows then come from one of two sources, by the settings'
// database switch:
//  - on: Records.db, opened read-only, through the period query of
//    common/calls_table (the lines and numbers lists bound as JSON arrays).
//    The extra rows (IEXT 2) a recording gets for its further extensions are
//    folded into the main row (IEXT 0) of their line that precedes them: one
//    row with the main row's EXT and theirs joined by "," in row order and
//    the lengths summed, at the main row's place (WebRowFold). IEXT 1 rows (a
//    later segment) stay rows of their own.
//  - off: a scan of StorageRoot/VoiceData: day folders that are real dates
//    within the period, files named <line><hhmmss>.wav within it, in name
//    order; each opened read-only and only its byte 12 ('f' of "fmt "), its
//    byte rate (bytes 28 to 31) and its RecordTrailer read (WebScanRow).
//
// Rights: the first user of the users list, and a user with an empty allowed
// list, see everything; any other user only rows whose internal numbers are
// allowed: a plain row when its EXT is one of the allowed numbers, a folded
// row when every number of its joined text is, a scanned recording when one
// tried extension of its trailer is. A user no longer in the list, or
// inactive, gets an empty result.
//
// Locks: ServerDataLock for the whole source work, then (folder scan only)
// `mutexconv` while the VoiceData tree is read; released in reverse order.
// The caller (the router) holds WebHandlerLock, which ranks before both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/calls_table.h"
#include "platform/result.h"
#include "server/console/records/folder_scan.h"
#include "server/console/records/record_access.h"

namespace qvhttp {

class ServerState;

// One result row, texts in this order. Texts are UTF-8; scanned trailer texts
// keep the blanks that fill their fields.
struct RecData {
    std::string co;        // line name
    std::string date;      // "dd.mm.yyyy"
    std::string time;      // "hh:mm:ss"
    std::string length;    // "hh:mm:ss"
    std::string ext;       // internal numbers
    std::string number;    // dialled number
    std::string callerId;  // caller number

    friend bool operator==(const RecData&, const RecData&) = default;
};

using WebQueryResult = std::vector<RecData>;

// The seven texts of a query as the router cuts them from the form.
struct WebQueryTexts {
    std::string date1, time1, date2, time2;
    std::string lines, ext, number;
};

// Most items a list of the query form may stand for (a range counts each of
// its numbers).
inline constexpr std::size_t kMaxWebListItems = 10000;

// The checked query: the period as the database keeps it and the three lists
// (empty: no filter of that kind).
struct WebQueryPlan {
    std::string fromDate, toDate;  // yyyymmdd
    std::string fromTime, toTime;  // hh:mm:ss
    std::vector<std::string> lines, extensions, numbers;

    qv::CallPeriod Period() const;
};

// True for a real date "dd.mm.yyyy" / a real time "hh:mm:ss" (exactly so).
bool IsWebQueryDate(std::string_view date);
bool IsWebQueryTime(std::string_view time);

// The plan of `texts`; an error says which text is wrong (for the log).
qv::Result<WebQueryPlan> PlanWebQuery(const WebQueryTexts& texts);

// The database rows in DATE, TIME order, folded and filtered (see the top).
class WebRowFold {
public:
    WebRowFold(const WebQueryPlan& plan, const Restriction& restriction);

    void Add(const qv::CallRow& row);
    // The result rows in order; the fold is spent afterwards.
    WebQueryResult Finish();

private:
    // Texts compared by content, looked up without building a string.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
    struct Open {
        std::size_t slot;
        std::uint64_t seconds;
        bool merged;
    };
    std::size_t NewSlot(const qv::CallRow& row);
    bool Passes(const std::string& ext, bool merged) const;
    void Close(const Open& open);

    TextSet extensions_, allowed_;
    bool restricted_;
    // The open recording of each line: its main row may still grow.
    std::unordered_map<std::string, Open, TextHash, std::equal_to<>> open_;
    std::vector<RecData> slots_;  // one per main row and later segment, in row order
    std::vector<bool> kept_;
};

// The row of one scanned recording from the bytes read of it: the byte at
// offset 12, the byte rate at 28, its size and its last 200 bytes; nullopt
// when it is not listed.
std::optional<RecData> WebScanRow(const ScanEntry& entry, char formatByte, std::uint32_t bytesPerSecond,
                                  std::uint64_t size, std::string_view trailer, const WebQueryPlan& plan,
                                  const Restriction& restriction);

// The sources, without locks of the server (the folder scan takes
// `mutexconv` in `lockFolder`). Failures are written to `log` when given.
WebQueryResult QueryWebDatabase(const std::filesystem::path& recordsDb, const WebQueryPlan& plan,
                                const Restriction& restriction, const std::function<void(std::string_view)>& log);
WebQueryResult ScanWebFolders(const std::filesystem::path& storageRoot, const std::filesystem::path& lockFolder,
                              const WebQueryPlan& plan, const Restriction& restriction,
                              const std::function<void(std::string_view)>& log);

// The whole query for the session's user `userName`: `result` is emptied and
// filled. Reports nothing to the caller; problems go to the server log.
void RunWebRecordQuery(ServerState& state, std::string_view userName, const WebQueryTexts& texts,
                       WebQueryResult& result);

}  // namespace qvhttp
