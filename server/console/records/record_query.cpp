#include "server/console/records/record_query.h"

#include <algorithm>
#include <charconv>

#include "common/number_list.h"
#include "common/protocol_field.h"
#include "common/text.h"

namespace qvhttp {

namespace {

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Characters `from` to `from + count - 1` (from 0), "" when the text is shorter.
std::string_view Chars(std::string_view text, std::size_t from, std::size_t count) {
    return from + count <= text.size() ? text.substr(from, count) : std::string_view();
}

std::int64_t Number(std::string_view digits) {
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

bool SwitchOn(std::string_view text) { return !text.empty() && text[0] == '1'; }

std::vector<std::string> NumberList(std::string_view text) {
    std::vector<std::string> items;
    (void)qv::ParseNumberList(text, items, "a query list");  // an oversized range adds nothing
    return items;
}

// Appends `text` converted to Windows-1251, cut or blank-padded to `width` bytes.
void AppendPadded(std::string& out, std::string_view text, std::size_t width) {
    std::string bytes = qv::Utf8ToCp1251(text);
    bytes.resize(width, ' ');
    out += bytes;
}

std::string FirstChar(int value) { return std::to_string(value).substr(0, 1); }

}  // namespace

QueryKeys DeriveQueryKeys(const QueryRecordsFields& f) {
    QueryKeys k;
    auto dateKey = [](std::string_view date) {
        return std::string(Chars(date, 6, 4)) + std::string(Chars(date, 3, 2)) + std::string(Chars(date, 0, 2));
    };
    auto timeText = [](std::string_view time) {
        return std::string(Chars(time, 0, 2)) + ":" + std::string(Chars(time, 3, 2)) + ":" +
               std::string(Chars(time, 6, 2));
    };
    k.fromDateKey = dateKey(f.fromDate);
    k.toDateKey = dateKey(f.toDate);
    k.fromTimeText = timeText(f.fromTime);
    k.toTimeText = timeText(f.toTime);
    auto digitsOfTime = [](const std::string& t) { return t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 2); };
    const std::string fromDigits = k.fromTimeText.size() == 8 ? digitsOfTime(k.fromTimeText) : "";
    const std::string toDigits = k.toTimeText.size() == 8 ? digitsOfTime(k.toTimeText) : "";
    k.valid = k.fromDateKey.size() == 8 && k.toDateKey.size() == 8 && AllDigits(k.fromDateKey) &&
              AllDigits(k.toDateKey) && AllDigits(fromDigits) && AllDigits(toDigits);
    if (k.valid) {
        k.fromDay = Number(k.fromDateKey);
        k.toDay = Number(k.toDateKey);
        k.fromTime = Number(fromDigits);
        k.toTime = Number(toDigits);
    }
    k.linesOn = SwitchOn(f.linesSwitch);
    k.extensionsOn = SwitchOn(f.extensionsSwitch);
    k.numbersOn = SwitchOn(f.numbersSwitch);
    k.lines = NumberList(f.lines);
    k.extensions = NumberList(f.extensions);
    k.numbers = NumberList(f.numbers);
    return k;
}

bool InList(const std::vector<std::string>& items, std::string_view value) {
    return std::find(items.begin(), items.end(), value) != items.end();
}

bool QueryAdmits(const qv::CallRow& row, const QueryKeys& keys) {
    if (keys.linesOn && !(keys.lines.empty() ? row.co == " " : InList(keys.lines, row.co))) return false;
    if (keys.numbersOn &&
        !(keys.numbers.empty() ? row.number == " " : InList(keys.numbers, row.number) || InList(keys.numbers, row.callerId)))
        return false;
    return true;
}

std::uint64_t LengthSeconds(std::string_view length) {
    const auto first = length.find(':');
    const auto second = first == std::string_view::npos ? first : length.find(':', first + 1);
    if (second == std::string_view::npos || length.size() - second - 1 != 2 || second - first - 1 != 2) return 0;
    const std::string_view h = length.substr(0, first), m = length.substr(first + 1, 2), s = length.substr(second + 1);
    if (!AllDigits(h) || !AllDigits(m) || !AllDigits(s) || h.size() > 12) return 0;
    return static_cast<std::uint64_t>(Number(h)) * 3600 + static_cast<std::uint64_t>(Number(m)) * 60 +
           static_cast<std::uint64_t>(Number(s));
}

std::size_t RecordRowLoop::NewSlot() {
    texts_.resize(texts_.size() + kRecordRowTextSize);
    kept_.push_back(false);
    return kept_.size() - 1;
}

void RecordRowLoop::Decide(std::size_t slot, const qv::CallRow& row, bool merged) {
    bool wanted, allowed;
    if (merged) {
        std::vector<std::string> items;
        (void)qv::ParseNumberList(row.ext, items, "the EXT of a row");
        wanted = !keys_.extensionsOn || std::any_of(items.begin(), items.end(), [&](const std::string& n) {
                     return InList(keys_.extensions, n);
                 });
        allowed = restriction_.AllowsAny(items);
    } else {
        wanted = !keys_.extensionsOn || InList(keys_.extensions, row.ext);
        allowed = !restriction_.restricted || (!row.ext.empty() && row.ext != " " && restriction_.Allows(row.ext));
    }
    if (!wanted || !allowed) return;
    kept_[slot] = true;
    const std::string text = RecordRowText(row);
    texts_.replace(slot * kRecordRowTextSize, kRecordRowTextSize, text);
}

void RecordRowLoop::Close(OpenRecording& open) {
    if (open.merged) open.row.length = qv::FormatCallLength(open.seconds);
    Decide(open.slot, open.row, open.merged);
}

void RecordRowLoop::Add(const qv::CallRow& row) {
    ++processed_;
    auto open = std::find_if(open_.begin(), open_.end(), [&](const OpenRecording& o) { return o.row.co == row.co; });
    switch (row.iext) {
        case 0:
            if (open != open_.end()) {
                Close(*open);
                open->slot = NewSlot();
                open->row = row;
                open->seconds = LengthSeconds(row.length);
                open->merged = false;
            } else {
                const std::size_t slot = NewSlot();
                open_.push_back({slot, row, LengthSeconds(row.length), false});
            }
            break;
        case 1:
            Decide(NewSlot(), row, false);
            break;
        case 2:
            if (open == open_.end()) break;  // no recording of its line before it
            open->row.ext += "," + row.ext;
            open->seconds += LengthSeconds(row.length);
            open->merged = true;
            break;
        default:
            break;
    }
}

std::string RecordRowLoop::Finish() {
    for (OpenRecording& open : open_) Close(open);
    open_.clear();
    std::size_t to = 0;
    for (std::size_t slot = 0; slot < kept_.size(); ++slot) {
        if (!kept_[slot]) continue;
        if (to != slot) texts_.replace(to * kRecordRowTextSize, kRecordRowTextSize, texts_, slot * kRecordRowTextSize,
                                       kRecordRowTextSize);
        ++to;
    }
    texts_.resize(to * kRecordRowTextSize);
    kept_.clear();
    return std::move(texts_);
}

std::vector<std::string> RecordRows(const std::vector<qv::CallRow>& rows, const QueryKeys& keys,
                                    const Restriction& restriction) {
    RecordRowLoop loop(keys, restriction);
    for (const qv::CallRow& row : rows) loop.Add(row);
    const std::string texts = loop.Finish();
    std::vector<std::string> out;
    for (std::size_t at = 0; at < texts.size(); at += kRecordRowTextSize) out.push_back(texts.substr(at, kRecordRowTextSize));
    return out;
}

std::vector<int> ProgressValues(std::size_t rowCount) {
    std::vector<int> values;
    int last = 0;
    for (std::size_t processed = 1; processed <= rowCount; ++processed) {
        const int p = static_cast<int>(processed * 100 / rowCount);
        if (p != last) values.push_back(last = p);
    }
    return values;
}

std::string RecordRowText(const qv::CallRow& row) {
    std::string out;
    out.reserve(kRecordRowTextSize);
    const std::string& d = row.date;
    const std::string date = d.size() >= 8 ? d.substr(6, 2) + "." + d.substr(4, 2) + "." + d.substr(0, 4) : d;
    AppendPadded(out, date + " " + row.time, 20);
    AppendPadded(out, row.co, 20);
    AppendPadded(out, row.length, 10);
    AppendPadded(out, row.number, 35);
    AppendPadded(out, row.ext, 50);
    AppendPadded(out, row.callerId, 30);
    AppendPadded(out, row.comment, 20);
    out += FirstChar(row.notAutoDel);
    out += FirstChar(row.iext);
    return out;
}

namespace {

// Hands the result on in chunks to `write`.
template <typename Write>
auto WriteDatabaseResult(const std::vector<int>& progress, std::string_view texts, Write write) {
    const std::size_t rows = texts.size() / kRecordRowTextSize;
    const std::size_t blocks = rows / kRowsPerBlock, rest = rows % kRowsPerBlock;
    std::string chunk;
    chunk.reserve(4 * kResultBlockWidth);
    for (int p : progress) chunk += qv::FieldBytes(std::to_string(p), kResultCountWidth);
    chunk += qv::FieldBytes("y", kResultCountWidth);
    chunk += qv::FieldBytes(std::to_string(blocks), kResultCountWidth);
    auto appendBlock = [&](std::size_t firstRow, std::size_t count) {
        chunk.append(texts.substr(firstRow * kRecordRowTextSize, count * kRecordRowTextSize));
        chunk.append(kResultBlockWidth - count * kRecordRowTextSize, '\0');
    };
    for (std::size_t b = 0; b < blocks; ++b) {
        appendBlock(b * kRowsPerBlock, kRowsPerBlock);
        if (chunk.size() >= 3 * kResultBlockWidth) {
            if (auto done = write(chunk); !done) return done;
            chunk.clear();
        }
    }
    chunk += qv::FieldBytes(std::to_string(rest), kResultCountWidth);
    if (rest > 0) appendBlock(blocks * kRowsPerBlock, rest);
    return write(chunk);
}

}  // namespace

qv::Status SendDatabaseResult(qv::platform::Connection& push, const std::vector<int>& progress,
                              std::string_view texts) {
    return WriteDatabaseResult(progress, texts, [&](std::string_view chunk) { return push.WriteAll(chunk); });
}

std::string DatabaseResultBytes(const std::vector<int>& progress, std::string_view texts) {
    std::string out;
    (void)WriteDatabaseResult(progress, texts, [&](std::string_view chunk) -> qv::Status {
        out += chunk;
        return {};
    });
    return out;
}

std::string EmptyDatabaseResultBytes() { return DatabaseResultBytes({}, {}); }

}  // namespace qvhttp
