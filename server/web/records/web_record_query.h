// RunWebRecordQuery: the record query of one web session. Replaces the
// session's WebQueryResult with the recordings of a period the session's user
// may see, narrowed by the form's lists of lines, extensions and numbers.
// Bad dates, times or lists give an empty result and a server log line. Rows
// come from Records.db (read-only; IEXT 2 rows folded into their main row,
// WebRowFold) with the database switch on, else from a scan of
// StorageRoot/VoiceData (WebScanRow). A user no longer listed, or inactive,
// gets nothing; others see what their allowed internal numbers allow.
// Locks: ServerDataLock for the whole source work, then (folder scan only)
// `mutexconv`; released in reverse order. The caller holds WebHandlerLock,
// which ranks before both.
// Checks, sources and rights in detail: docs/web.md.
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
