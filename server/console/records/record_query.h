// QueryRecords: a console's request for the recordings of a date and time
// range, narrowed to lines, internal numbers and dialled or caller numbers,
// and the database form of its answer (RecordsResultPush "f", form "y").
//
// The pure steps, no I/O: the keys and lists derived from the ten request
// fields, the filters a row of `calls` passes, the row loop that folds a
// recording's extra rows (IEXT 2) into its own first row (the preceding
// IEXT 0 row of the same line), the RecordRowText of a row and the bytes of
// the answer after its code and form fields.
//
// The answer: progress values (10 bytes each, strictly rising, 1..100, one
// per whole percent of the rows processed), "y" (10), Q = rows div 100 (10),
// Q blocks of 19000 bytes each holding 100 RecordRowTexts of 187 bytes, R =
// rows mod 100 (10) and, when R > 0, one more block with the last R rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/calls_table.h"
#include "platform/net/connection.h"
#include "server/console/records/record_access.h"

namespace qvhttp {

inline constexpr std::size_t kQueryDateWidth = 30;
inline constexpr std::size_t kQuerySwitchWidth = 1;
inline constexpr std::size_t kQueryListWidth = 500;
inline constexpr std::size_t kRecordRowTextSize = 187;
inline constexpr std::size_t kRowsPerBlock = 100;
inline constexpr std::size_t kResultBlockWidth = 19000;
inline constexpr std::size_t kResultCountWidth = 10;

// The ten fields as read.
struct QueryRecordsFields {
    std::string fromDate, fromTime, toDate, toTime;  // "dd.mm.yyyy", "hh:mm:ss"
    std::string linesSwitch, lines;
    std::string extensionsSwitch, extensions;
    std::string numbersSwitch, numbers;
};

// What the query and the folder scan work from.
struct QueryKeys {
    bool valid = false;                    // false: a date or time is not made of digits
    std::string fromDateKey, toDateKey;    // yyyymmdd
    std::int64_t fromDay = 0, toDay = 0;   // the same as integers
    std::string fromTimeText, toTimeText;  // hh:mm:ss
    std::int64_t fromTime = 0, toTime = 0; // hhmmss as integers
    bool linesOn = false, extensionsOn = false, numbersOn = false;
    std::vector<std::string> lines, extensions, numbers;
};

QueryKeys DeriveQueryKeys(const QueryRecordsFields& fields);

// True when `value` equals one of `items` exactly.
bool InList(const std::vector<std::string>& items, std::string_view value);

// The lines and numbers conditions of the query on one row (the date and time
// range is the database's). An empty lines list admits only a CO of one
// blank; an empty numbers list only a NUMBER of one blank.
bool QueryAdmits(const qv::CallRow& row, const QueryKeys& keys);

// Seconds of an "hh:mm:ss" length (hours may have more digits); 0 for a text
// that is not such a time.
std::uint64_t LengthSeconds(std::string_view length);

// The row loop over rows in DATE, TIME order, building the output's
// RecordRowTexts as it goes:
//  - IEXT 0: a recording (or its first part). The IEXT 2 rows of the same CO
//    that follow it, up to the next IEXT 0 row of that CO, are its further
//    internal numbers: its EXT becomes its own EXT and theirs joined by ","
//    (in the order of the rows), its LENGTH their sum. Such a row passes when
//    (the internal numbers switch is off or one of the numbers is in the
//    list) and the restriction allows one of them.
//  - IEXT 1 (a later segment) and IEXT 0 without further rows: the row passes
//    when (the switch is off or its EXT, whole, is in the list) and the
//    restriction allows its EXT, which must not be empty for a restricted user.
//  - IEXT 2 rows with no IEXT 0 row of their line before them, and any other
//    IEXT value: no output.
// A recording's text has its place in the output when its IEXT 0 row comes
// and is written once the next recording of its line (or the end) shows that
// no further row of it can follow; only one open recording per line is held.
class RecordRowLoop {
public:
    RecordRowLoop(const QueryKeys& keys, const Restriction& restriction) : keys_(keys), restriction_(restriction) {}

    void Add(const qv::CallRow& row);
    std::size_t processed() const { return processed_; }
    // The output's RecordRowTexts, 187 bytes each, in order.
    std::string Finish();

private:
    struct OpenRecording {
        std::size_t slot;
        qv::CallRow row;
        std::uint64_t seconds;
        bool merged;
    };
    std::size_t NewSlot();
    void Decide(std::size_t slot, const qv::CallRow& row, bool merged);
    void Close(OpenRecording& open);

    const QueryKeys& keys_;
    const Restriction& restriction_;
    std::size_t processed_ = 0;
    std::vector<OpenRecording> open_;  // one per line with a recording that may still grow
    std::string texts_;
    std::vector<bool> kept_;
};

// The loop over a whole list of rows; the output's RecordRowTexts, one each.
std::vector<std::string> RecordRows(const std::vector<qv::CallRow>& rows, const QueryKeys& keys,
                                    const Restriction& restriction);

// The progress values written while `rowCount` rows are processed: the
// integer percent after each row, each time it changes (0 is never written).
std::vector<int> ProgressValues(std::size_t rowCount);

// 187 Windows-1251 bytes: date and time 20 ("dd.mm.yyyy hh:mm:ss"), line 20,
// length 10, number 35, internal numbers 50, caller 30, comment 20, each cut
// or blank-padded after the conversion, then NOTAUTODEL and IEXT as text.
std::string RecordRowText(const qv::CallRow& row);

// Everything after "f" and "y": the progress values, then `texts` (the
// concatenated RecordRowTexts) in blocks; sent in chunks of a few blocks.
qv::Status SendDatabaseResult(qv::platform::Connection& push, const std::vector<int>& progress,
                              std::string_view texts);

// The same as one byte string.
std::string DatabaseResultBytes(const std::vector<int>& progress, std::string_view texts);

// After "f" and "y" when the database could not be opened or read: "y", "0", "0".
std::string EmptyDatabaseResultBytes();

}  // namespace qvhttp
