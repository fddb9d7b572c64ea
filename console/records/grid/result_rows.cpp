#include "console/records/grid/result_rows.h"

#include <algorithm>
#include <charconv>

#include "common/protocol_field.h"
#include "common/text.h"

namespace qvconsole {

namespace {

// Field positions of a RecordRowText (0-based offset, width).
struct Cut {
    std::size_t at, width;
};
constexpr Cut kRowDateTime{0, 20}, kRowLine{20, 20}, kRowLength{40, 10}, kRowNumber{50, 35}, kRowExtensions{85, 50},
    kRowCaller{135, 30}, kRowComment{165, 20};
constexpr std::size_t kRowKeepAt = 185;

// ScanRow fields in order.
constexpr std::size_t kScanWidths[] = {30, 30, 10, 35, 100, 30, 100, 1, 2};

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string Utf8(std::string_view cp1251) { return qv::Cp1251ToUtf8(cp1251); }

// Date and time cells from a trimmed "dd.mm.yyyy hh:mm:ss" text: characters
// 1 to 10 and 12 to 19.
void PutDateTime(RecordRow& row, std::string_view dateTime) {
    row.cells[kDateColumn] = Utf8(dateTime.substr(0, 10));
    row.cells[kTimeColumn] = dateTime.size() > 11 ? Utf8(dateTime.substr(11, 8)) : std::string();
}

// A decimal integer field (trimmed text); nullopt for anything else.
std::optional<long long> Number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data() + (text.front() == '+' ? 1 : 0), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

bool Digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string_view FieldCp1251(std::string_view field) { return qv::TrimBlanks(field.substr(0, field.find('\0'))); }

std::optional<std::int64_t> StampOf(std::string_view date, std::string_view time) {
    if (date.size() < 10 || time.size() < 8) return std::nullopt;
    const std::string digits = std::string(date.substr(6, 4)) + std::string(date.substr(3, 2)) +
                               std::string(date.substr(0, 2)) + std::string(time.substr(0, 2)) +
                               std::string(time.substr(3, 2)) + std::string(time.substr(6, 2));
    if (!Digits(digits)) return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::optional<RecordRow> RowOfRecordRowText(std::string_view text) {
    if (text.size() < kRecordRowTextSize) return std::nullopt;
    auto part = [&](Cut c) { return qv::TrimBlanks(text.substr(c.at, c.width)); };
    const auto keep = Number(qv::TrimBlanks(text.substr(kRowKeepAt, 1)));
    if (!keep) return std::nullopt;
    RecordRow row;
    PutDateTime(row, part(kRowDateTime));
    row.cells[kLineColumn] = Utf8(part(kRowLine));
    row.cells[kLengthColumn] = Utf8(part(kRowLength));
    row.cells[kNumberColumn] = Utf8(part(kRowNumber));
    row.cells[kExtensionsColumn] = Utf8(part(kRowExtensions));
    row.cells[kCallerColumn] = Utf8(part(kRowCaller));
    row.cells[kCommentColumn] = Utf8(part(kRowComment));
    row.keep = *keep == 1;
    // The server cuts the comment to its 20 bytes: a comment that reaches
    // the field's end may have been longer.
    row.commentCut = !IsBlank(text[kRowComment.at + kRowComment.width - 1]);
    return row;
}

RecordRow RowOfScanRow(std::string_view bytes) {
    std::string_view fields[std::size(kScanWidths)];
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(kScanWidths); ++i) {
        fields[i] = bytes.substr(std::min(at, bytes.size()), kScanWidths[i]);
        at += kScanWidths[i];
    }
    // Each field as ReadField takes it: up to its first zero byte, trimmed.
    auto text = [&](std::size_t i) { return FieldCp1251(fields[i]); };
    RecordRow row;
    PutDateTime(row, text(0));
    row.cells[kLineColumn] = Utf8(text(1));
    row.cells[kLengthColumn] = Utf8(text(2));
    row.cells[kNumberColumn] = Utf8(text(3));
    row.cells[kExtensionsColumn] = Utf8(text(4));
    row.cells[kCallerColumn] = Utf8(text(5));
    row.cells[kCommentColumn] = Utf8(text(6));
    row.keep = text(7) == "1";
    return row;
}

void SortNewestFirst(std::vector<RecordRow>& rows) {
    std::vector<std::pair<std::int64_t, std::size_t>> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys[i] = {StampOf(rows[i].cells[kDateColumn], rows[i].cells[kTimeColumn]).value_or(-1), i};
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<RecordRow> sorted;
    sorted.reserve(rows.size());
    for (const auto& k : keys) sorted.push_back(std::move(rows[k.second]));
    rows = std::move(sorted);
}

std::size_t RecordsResultParser::Width() const {
    switch (want_) {
    case Want::Form: return kResultFormWidth;
    case Want::Block:
    case Want::RestBlock: return kResultBlockSize;
    case Want::ScanRow: return kScanRowSize;
    default: return kResultCountWidth;
    }
}

void RecordsResultParser::Fail(std::string why) {
    state_ = State::Bad;
    error_ = std::move(why);
    result_.rows.clear();
    result_.rows.shrink_to_fit();
}

void RecordsResultParser::Take(std::string_view field, Events& events) {
    // A count field as ReadField reads it: up to the first zero byte, trimmed.
    auto text = [&] { return FieldCp1251(field); };
    auto count = [&](std::size_t most, const char* what) -> std::optional<std::size_t> {
        const auto n = Number(text());
        if (!n || *n < 0 || static_cast<unsigned long long>(*n) > most) {
            Fail(std::string(what) + " is not a count up to " + std::to_string(most) + ": \"" +
                 qv::Cp1251ToUtf8(text()) + "\"");
            return std::nullopt;
        }
        return static_cast<std::size_t>(*n);
    };
    auto appendRows = [&](std::size_t n) {
        for (std::size_t r = 0; r < n; ++r) {
            auto row = RowOfRecordRowText(field.substr(r * kRecordRowTextSize, kRecordRowTextSize));
            if (!row) return Fail("the keep mark of a row is not a number"), false;
            result_.rows.push_back(std::move(*row));
        }
        return true;
    };

    switch (want_) {
    case Want::Form:
        result_.form = text().starts_with('n') ? ResultForm::FolderScan : ResultForm::Database;
        want_ = result_.form == ResultForm::FolderScan ? Want::Marker : Want::Progress;
        return;
    case Want::Progress: {
        if (text() == "y") {
            events.progressDone = true;
            want_ = Want::BlockCount;
            return;
        }
        if (++progressFields_ > kMaxProgressFields) return Fail("more progress values than any result has");
        const auto p = Number(text());
        if (!p) return Fail("a progress value is not a number: \"" + qv::Cp1251ToUtf8(text()) + "\"");
        events.progress = static_cast<int>(std::clamp<long long>(*p, 0, 100));
        return;
    }
    case Want::BlockCount: {
        const auto q = count(kMaxResultRows / kRowsPerResultBlock, "the block count");
        if (!q) return;
        blocks_ = *q;
        block_ = 0;
        result_.rows.reserve(blocks_ * kRowsPerResultBlock);
        want_ = blocks_ > 0 ? Want::Block : Want::RestCount;
        return;
    }
    case Want::Block:
        if (block_ > 0 && block_ % 100 == 0) events.rowsShown = block_ * kRowsPerResultBlock;
        if (!appendRows(kRowsPerResultBlock)) return;
        if (++block_ == blocks_) want_ = Want::RestCount;
        return;
    case Want::RestCount: {
        const auto r = count(kRowsPerResultBlock, "the rest count");
        if (!r) return;
        rest_ = *r;
        received_ = blocks_ * kRowsPerResultBlock + rest_;
        if (rest_ == 0) {
            state_ = State::Done;
            return;
        }
        want_ = Want::RestBlock;
        return;
    }
    case Want::RestBlock:
        if (appendRows(rest_)) state_ = State::Done;
        return;
    case Want::Marker:
        if (text() != "yes") {
            SortNewestFirst(result_.rows);
            state_ = State::Done;
            return;
        }
        want_ = Want::BatchCount;
        return;
    case Want::BatchCount: {
        const auto n = count(kMaxResultRows - received_, "the batch count");
        if (!n) return;
        batchLeft_ = *n;
        received_ += *n;
        if (received_ > 0 && received_ % 100 == 0) events.rowsShown = received_;
        want_ = batchLeft_ > 0 ? Want::ScanRow : Want::Marker;
        return;
    }
    case Want::ScanRow:
        result_.rows.push_back(RowOfScanRow(field));
        if (--batchLeft_ == 0) want_ = Want::Marker;
        return;
    }
}

RecordsResultParser::Step RecordsResultParser::Feed(std::string_view bytes) {
    Step step;
    std::size_t at = 0;
    while (state_ == State::NeedMore && at < bytes.size()) {
        const std::size_t width = Width();
        const std::size_t take = std::min(width - pending_.size(), bytes.size() - at);
        if (pending_.empty() && take == width) {
            // A whole field in the input: no copy.
            at += take;
            Take(std::string_view(bytes.data() + at - take, take), step.events);
            continue;
        }
        pending_.append(bytes.data() + at, take);
        at += take;
        if (pending_.size() == width) {
            const std::string field = std::move(pending_);
            pending_.clear();
            Take(field, step.events);
        }
    }
    step.consumed = at;
    step.state = state_;
    return step;
}

RecordsResult RecordsResultParser::TakeResult() {
    if (state_ != State::Done) return {};
    return std::move(result_);
}

std::optional<RecordsResult> ParseRecordsResult(std::string_view bytes) {
    RecordsResultParser parser;
    if (parser.Feed(bytes).state != RecordsResultParser::State::Done) return std::nullopt;
    return parser.TakeResult();
}

}  // namespace qvconsole
