#include "console/records/grid/open_query.h"

#include <algorithm>
#include <charconv>

#include "common/number_list.h"
#include "common/protocol_field.h"

namespace qvconsole {

namespace {

bool InList(const std::vector<std::string>& items, std::string_view value) {
    return std::find(items.begin(), items.end(), value) != items.end();
}

std::vector<std::string> Items(std::string_view text) {
    std::vector<std::string> items;
    // A list that would expand past the cap adds nothing; the query then
    // admits no pushed record through that list, as the server's would not.
    (void)qv::ParseNumberList(text, items, "records query");
    return items;
}

}  // namespace

std::string QueryRecordsBytes(const QueryRequest& r) {
    std::string out;
    out.reserve(2 + 4 * kQueryDateWidth + 3 * (1 + kQueryListWidth));
    out += qv::FieldBytes("d", 2);
    out += qv::FieldBytes(r.fromDate, kQueryDateWidth);
    out += qv::FieldBytes(r.fromTime, kQueryDateWidth);
    out += qv::FieldBytes(r.toDate, kQueryDateWidth);
    out += qv::FieldBytes(r.toTime, kQueryDateWidth);
    out += qv::FieldBytes(r.linesOn ? "1" : "0", 1);
    out += qv::FieldBytes(r.lines, kQueryListWidth);
    out += qv::FieldBytes(r.extensionsOn ? "1" : "0", 1);
    out += qv::FieldBytes(r.extensions, kQueryListWidth);
    out += qv::FieldBytes(r.numbersOn ? "1" : "0", 1);
    out += qv::FieldBytes(r.numbers, kQueryListWidth);
    return out;
}

std::string CommentRequestBytes(std::string_view line, std::string_view date, std::string_view time,
                                std::string_view comment) {
    return qv::FieldBytes("m", 2) + qv::FieldBytes(line, 30) + qv::FieldBytes(date, 30) + qv::FieldBytes(time, 30) +
           qv::FieldBytes(comment, kCommentWidth);
}

std::string RowsCaption(std::size_t rows, std::string_view records, bool arriving) {
    return "QVConsole - " + std::to_string(rows) + " " + std::string(records) + (arriving ? "..." : "");
}

std::string WaitingCaption(std::string_view wait) { return "QVConsole - " + std::string(wait); }

void StoreOpenQuery(const QueryRequest& r, OpenQuery& q) {
    q.linesOn = r.linesOn;
    q.extensionsOn = r.extensionsOn;
    q.numbersOn = r.numbersOn;
    if (auto s = StampOf(r.fromDate, r.fromTime)) q.fromStamp = *s;
    if (auto s = StampOf(r.toDate, r.toTime)) q.toStamp = *s;
    q.lines = r.lines;
    q.extensions = r.extensions;
    q.numbers = r.numbers;
    q.lineItems = Items(q.lines);
    q.extensionItems = Items(q.extensions);
    q.numberItems = Items(q.numbers);
}

bool OpenQueryAdmits(const OpenQuery& q, const NewRecord& record) {
    if (!record.sortKey) return false;
    if (*record.sortKey < q.fromStamp || *record.sortKey > q.toStamp) return false;
    if (q.linesOn && !InList(q.lineItems, record.line)) return false;
    // Either number of the record may be the one the operator looks for, as
    // the server's own query matches the dialled or the caller number.
    if (q.numbersOn && !InList(q.numberItems, record.number) && !InList(q.numberItems, record.callerId))
        return false;

    std::vector<std::string> items = Items(record.extensions);
    if (items.empty()) items.emplace_back();
    const std::string& index = record.extensionIndex;
    unsigned n = 0;
    auto [ptr, ec] = std::from_chars(index.data(), index.data() + index.size(), n);
    if (index.empty() || ec != std::errc() || ptr != index.data() + index.size()) return false;
    auto passes = [&](const std::string& item) { return !q.extensionsOn || InList(q.extensionItems, item); };
    if (n == 0) return std::any_of(items.begin(), items.end(), passes);
    return n <= items.size() && passes(items[n - 1]);
}

}  // namespace qvconsole
