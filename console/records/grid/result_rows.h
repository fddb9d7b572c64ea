// The rows of a records query result (RecordsResultPush "f") as the console
// receives them, and the parser that turns its bytes into plain row structs.
//
// The result comes in one of two forms, chosen by its form field (2):
//  - database form (anything but "n..."): progress values (10 each) up to the
//    field "y" (10), the block count Q (10), Q blocks of 19000 bytes holding
//    100 RecordRowTexts of 187 bytes each, the rest count R (10) and, when R
//    is not 0, one more block whose first R rows count. Rows keep the
//    server's order (ascending date and time).
//  - folder-scan form ("n..."): batches of the marker "yes" (10), a count n
//    (10) and n ScanRows of 338 bytes; any other marker ends the rows. The
//    rows end up newest first, ties in arrival order, by one stable sort once
//    the last batch is in.
//
// How: RecordsResultParser is a streaming state machine with no I/O and no
// threads. The caller feeds it whatever bytes arrived; it keeps the part of a
// field that is still incomplete and reports progress values and the row
// counts the caption shows while rows arrive. A RecordRowText is cut at its
// fixed positions on the Windows-1251 bytes, each part trimmed and only then
// converted to UTF-8, so a Cyrillic text never lands half in a neighbour.
//
// Limits: a result of more than kMaxResultRows rows, a count that is not a
// decimal number, a negative count, a rest count above 100, more than
// kMaxProgressFields progress values or a keep mark that is not a number make
// the result Bad; a result that ends before its last field is not complete.
// Either way nothing of it is handed on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvconsole {

// Columns of the records grid.
enum RecordColumn : int {
    kLineColumn = 0,
    kDateColumn = 1,
    kTimeColumn = 2,
    kLengthColumn = 3,
    kExtensionsColumn = 4,  // internal numbers: also the row's TransCall text
    kNumberColumn = 5,      // dialled number
    kCallerColumn = 6,      // caller number
    kCommentColumn = 7,
};
inline constexpr int kRecordColumnCount = 8;

// One row of the records grid: its eight cells (UTF-8) and its side data.
struct RecordRow {
    std::array<std::string, kRecordColumnCount> cells;
    bool keep = false;        // protected from automatic deletion
    bool commentCut = false;  // the comment filled its 20-byte database field:
                              // the stored comment may be longer
    const std::string& TransCall() const { return cells[kExtensionsColumn]; }

    friend bool operator==(const RecordRow&, const RecordRow&) = default;
};

enum class ResultForm { Database, FolderScan };

struct RecordsResult {
    ResultForm form = ResultForm::Database;
    std::vector<RecordRow> rows;
};

inline constexpr std::size_t kRecordRowTextSize = 187;
inline constexpr std::size_t kResultBlockSize = 19000;
inline constexpr std::size_t kRowsPerResultBlock = 100;
inline constexpr std::size_t kScanRowSize = 338;
inline constexpr std::size_t kResultCountWidth = 10;
inline constexpr std::size_t kResultFormWidth = 2;
inline constexpr std::size_t kMaxResultRows = 1'000'000;
inline constexpr std::size_t kMaxProgressFields = 1000;

// A received field as ReadField takes it, still in Windows-1251: the bytes
// up to the first zero byte, without blanks (codes 0..32) at either end.
std::string_view FieldCp1251(std::string_view field);

// yyyymmddhhmmss from a date "dd.mm.yyyy" and a time "hh:mm:ss", taking the
// digits at their positions (the separators are not looked at); nullopt when
// a text is too short or a digit is missing.
std::optional<std::int64_t> StampOf(std::string_view date, std::string_view time);

// A RecordRowText (187 Windows-1251 bytes) as a row; nullopt when its keep
// mark (byte 186) is not a number.
std::optional<RecordRow> RowOfRecordRowText(std::string_view text);

// A ScanRow (338 Windows-1251 bytes) as a row.
RecordRow RowOfScanRow(std::string_view row);

// Orders folder-scan rows newest first by one stable sort: rows with the same
// date and time keep their order, rows whose date or time cannot be read go
// last in their order.
void SortNewestFirst(std::vector<RecordRow>& rows);

class RecordsResultParser {
public:
    enum class State { NeedMore, Done, Bad };

    // What one Feed call saw besides rows, for the progress window and the
    // caption.
    struct Events {
        std::optional<int> progress;          // last progress value read (0..100)
        bool progressDone = false;            // "y" read: position 100, window hidden
        std::optional<std::size_t> rowsShown; // caption "QVConsole - N Записей..."
    };
    struct Step {
        std::size_t consumed = 0;
        State state = State::NeedMore;
        Events events;
    };

    // Takes the bytes after the code field. Bytes after the end of the result
    // are not consumed; once Done or Bad, nothing more is.
    Step Feed(std::string_view bytes);

    State state() const { return state_; }
    // Why the result is Bad.
    const std::string& error() const { return error_; }
    std::size_t receivedRowCount() const { return received_; }
    // The whole result, once Done (empty otherwise).
    RecordsResult TakeResult();

private:
    enum class Want { Form, Progress, BlockCount, Block, RestCount, RestBlock, Marker, BatchCount, ScanRow };
    std::size_t Width() const;
    void Take(std::string_view field, Events& events);
    void Fail(std::string why);

    Want want_ = Want::Form;
    State state_ = State::NeedMore;
    std::string pending_;
    std::string error_;
    RecordsResult result_;
    std::size_t progressFields_ = 0;
    std::size_t blocks_ = 0, block_ = 0, rest_ = 0;
    std::size_t batchLeft_ = 0;
    std::size_t received_ = 0;
};

// The whole result from one byte string (the bytes after the code); nullopt
// unless it is complete and sound.
std::optional<RecordsResult> ParseRecordsResult(std::string_view bytes);

}  // namespace qvconsole
