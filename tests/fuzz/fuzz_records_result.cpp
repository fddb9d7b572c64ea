// The console's readers of the records query result ("f", both forms) and of
// the new record push ("a"). Every input goes to both parsers: the result
// parser whole and again in pieces whose sizes come from the input (the two
// must agree), the push parser on the same bytes; a complete result is then
// filled into a records model, sorted on two columns and given the push.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/records/grid/call_info_push.h"
#include "console/records/grid/records_model.h"
#include "console/records/grid/result_rows.h"

using namespace qvconsole;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    RecordsResultParser whole;
    const auto step = whole.Feed(bytes);
    Check(step.consumed <= size);
    Check(step.state != RecordsResultParser::State::NeedMore || step.consumed == size);

    RecordsResultParser pieces;
    std::size_t at = 0, consumed = 0;
    while (at < size && pieces.state() == RecordsResultParser::State::NeedMore) {
        const std::size_t n = 1 + static_cast<unsigned char>(bytes[at]) % 61 * 37;
        const auto s = pieces.Feed(bytes.substr(at, n));
        consumed += s.consumed;
        at += std::min(n, size - at);
    }
    Check(pieces.state() == whole.state());
    Check(whole.state() == RecordsResultParser::State::NeedMore || consumed == step.consumed);

    RecordsResult a = whole.TakeResult(), b = pieces.TakeResult();
    Check(a.rows == b.rows && a.form == b.form);
    Check(a.rows.size() <= kMaxResultRows);

    const auto record = ParseCallInfoPush(bytes);
    Check(record.has_value() == (size >= kCallInfoPushSize));

    if (whole.state() == RecordsResultParser::State::Done && a.rows.size() <= 2000) {
        RecordsModel model;
        model.Fill(std::move(a));
        if (size > 1) {
            model.HeaderClicked(static_cast<unsigned char>(bytes[0]) % 8, false);
            model.HeaderClicked(static_cast<unsigned char>(bytes[1]) % 8, true);
        }
        if (record) {
            OpenQuery query;
            StoreOpenQuery({}, query);
            RecordsQueryState state;
            state.ResultFilled();
            const std::size_t before = model.Rows().size();
            const auto added = model.AddNewRecordRow(*record, query, state);
            Check(model.Rows().size() == before + (added.outcome == RecordsModel::AddOutcome::Added ? 1 : 0));
        }
    }
    return 0;
}
