#include "console/records/grid/result_intake.h"

#include <string>
#include <vector>

namespace qvconsole {

qv::Result<RecordsResult> ReadRecordsResult(qv::platform::Connection& connection, std::chrono::milliseconds idle,
                                            const std::function<void(const RecordsResultParser::Events&)>& seen) {
    if (auto set = connection.SetTimeouts(idle, idle); !set) return tl::unexpected(set.error());
    RecordsResultParser parser;
    std::vector<char> buffer(1 << 16);
    while (parser.state() == RecordsResultParser::State::NeedMore) {
        auto n = connection.ReadSome(buffer);
        if (!n)
            return qv::Fail("the records result broke off after " + std::to_string(parser.receivedRowCount()) +
                            " rows: " + n.error().message);
        if (*n == 0)
            return qv::Fail("the records result ended after " + std::to_string(parser.receivedRowCount()) +
                            " rows, before its last field");
        const auto step = parser.Feed(std::string_view(buffer.data(), *n));
        if (seen && (step.events.progress || step.events.progressDone || step.events.rowsShown)) seen(step.events);
    }
    if (parser.state() == RecordsResultParser::State::Bad)
        return qv::Fail("the records result is not sound: " + parser.error());
    return parser.TakeResult();
}

}  // namespace qvconsole
