// The records query as the console sends it (QueryRecords "d"), the copy of
// it the console keeps (OpenQuery) to match pushed new records against, the
// wait state a query puts the records view in, and the comment request
// (SetRecordComment "m").
//
// QueryRecords: "d" (2), from date (30), from time (30), to date (30), to
// time (30), then three pairs of switch "1"/"0" (1) and list (500); nothing
// is read back. A bound that is off sends "01.01.1899" "00:00:00" or
// "01.01.2099" "23:59:59". Lists are sent trimmed, whatever their switch, and
// cut to 500 bytes by the field.
//
// Pure, no I/O: the bytes are handed to the console's request queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/records/grid/call_info_push.h"

namespace qvconsole {

inline constexpr std::size_t kQueryDateWidth = 30;
inline constexpr std::size_t kQueryListWidth = 500;
inline constexpr std::size_t kCommentWidth = 100;

// What the query dialog holds when OK is pressed.
struct QueryRequest {
    std::string fromDate = "01.01.1899", fromTime = "00:00:00";  // "dd.mm.yyyy", "hh:mm:ss"
    std::string toDate = "01.01.2099", toTime = "23:59:59";
    bool linesOn = false, extensionsOn = false, numbersOn = false;
    std::string lines, extensions, numbers;  // trimmed
};

std::string QueryRecordsBytes(const QueryRequest& request);

// "m" (2), line name (30), date (30), time (30), comment (100).
std::string CommentRequestBytes(std::string_view line, std::string_view date, std::string_view time,
                                std::string_view comment);

struct OpenQuery {
    std::int64_t fromStamp = 0, toStamp = 0;  // yyyymmddhhmmss
    bool linesOn = false, extensionsOn = false, numbersOn = false;
    std::string lines, extensions, numbers;
    // The lists expanded (ParseNumberList) when the query was stored.
    std::vector<std::string> lineItems, extensionItems, numberItems;
};

// Stores `request` in `query`: the switches, the lists and the stamps; a
// date or time that is not digits leaves that stamp as it was.
void StoreOpenQuery(const QueryRequest& request, OpenQuery& query);

// Whether a pushed record falls inside the open query: its sort key between
// the stamps (both included) and, for each switch that is on, its line in
// the lines list, one tried internal number in the internal numbers list,
// its dialled or its caller number in the numbers list. The extension index
// n picks the internal number tried (item n, counted from 1) or, for 0,
// tries each; an index that is not a number, or a sort key that is not,
// matches nothing.
bool OpenQueryAdmits(const OpenQuery& query, const NewRecord& record);

// How long the console waits for the result connection after sending a
// query, and how long a result connection may stay silent, before the wait
// ends as failed.
inline constexpr std::chrono::seconds kResultConnectionWait{30};
inline constexpr std::chrono::seconds kResultIdleTimeout{60};

// The window caption while rows arrive ("QVConsole - 200 Записей...") and
// once they are in ("QVConsole - 250 Записей"); `records` is the language's
// text 107.
std::string RowsCaption(std::size_t rows, std::string_view records, bool arriving);
// The caption while a query waits: "QVConsole - " and the language's text 127.
std::string WaitingCaption(std::string_view wait);

// Where the records view stands between a query and its result.
struct RecordsQueryState {
    bool queryPending = false;  // a query was sent and its result is not in
    bool resultPresent = false; // a result has been shown; never cleared
    bool reportShown = false;   // the grid shows a traffic report

    // A pushed record is added only while a result of records is shown.
    bool TakesNewRecords() const { return !queryPending && resultPresent && !reportShown; }
    // "ОТКРЫТЫЙ" shows the grid again only when there is something to show.
    bool CanShowOpenResult() const { return resultPresent || reportShown; }
    void QuerySent() { queryPending = true; reportShown = false; }
    // The result was filled in.
    void ResultFilled() {
        queryPending = false;
        resultPresent = true;
    }
    // The result broke off, the query could not be sent or no result came:
    // the wait ends, the previous rows stay.
    void WaitFailed() { queryPending = false; }
};

}  // namespace qvconsole
