// TrafficReport's totals: per internal number (rows without one left out) or
// per line (only rows with an internal number), the count and the summed
// duration of the incoming calls (NUMBER "incoming"), of the others and of
// all. Durations are summed in 64-bit seconds and shown whole, "25:00:00"
// for 25 hours. Groups come in the order of their first row. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/calls_table.h"
#include "server/console/records/record_access.h"

namespace qvhttp {

inline constexpr std::size_t kTrafficFieldWidth = 20;
inline constexpr std::size_t kTrafficCountWidth = 10;

struct TrafficTotals {
    std::string name;  // the internal number or the line
    std::uint64_t incomingCount = 0, incomingSeconds = 0;
    std::uint64_t outgoingCount = 0, outgoingSeconds = 0;
};

// `byExtension`: the report by internal number (kind "0"), else by line. A
// restricted user's report counts only rows with an allowed internal number.
std::vector<TrafficTotals> SumTraffic(const std::vector<qv::CallRow>& rows, bool byExtension,
                                      const Restriction& restriction);

// The reply: the count (10), then per group seven fields of 20 bytes: name,
// incoming count, incoming time, outgoing count, outgoing time, all, all time.
std::string TrafficReportBytes(const std::vector<TrafficTotals>& totals);

}  // namespace qvhttp
