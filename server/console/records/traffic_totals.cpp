#include "server/console/records/traffic_totals.h"

#include <map>

#include "common/protocol_field.h"
#include "server/console/records/record_query.h"

namespace qvhttp {

std::vector<TrafficTotals> SumTraffic(const std::vector<qv::CallRow>& rows, bool byExtension,
                                      const Restriction& restriction) {
    std::vector<TrafficTotals> totals;
    std::map<std::string, std::size_t> indexOf;
    for (const qv::CallRow& row : rows) {
        if (row.ext.empty() || row.ext == " ") continue;
        if (!restriction.Allows(row.ext)) continue;
        const std::string& name = byExtension ? row.ext : row.co;
        auto [it, added] = indexOf.emplace(name, totals.size());
        if (added) totals.push_back({name});
        TrafficTotals& t = totals[it->second];
        const std::uint64_t seconds = LengthSeconds(row.length);
        if (row.number == "incoming") {
            ++t.incomingCount;
            t.incomingSeconds += seconds;
        } else {
            ++t.outgoingCount;
            t.outgoingSeconds += seconds;
        }
    }
    return totals;
}

std::string TrafficReportBytes(const std::vector<TrafficTotals>& totals) {
    std::string out = qv::FieldBytes(std::to_string(totals.size()), kTrafficCountWidth);
    for (const TrafficTotals& t : totals) {
        for (const std::string& field :
             {t.name, std::to_string(t.incomingCount), qv::FormatCallLength(t.incomingSeconds),
              std::to_string(t.outgoingCount), qv::FormatCallLength(t.outgoingSeconds),
              std::to_string(t.incomingCount + t.outgoingCount),
              qv::FormatCallLength(t.incomingSeconds + t.outgoingSeconds)})
            out += qv::FieldBytes(field, kTrafficFieldWidth);
    }
    return out;
}

}  // namespace qvhttp
