// TrafficReport (z): call totals for a range of days, per internal number
// (kind "0") or per line (records/traffic_totals.h), from Records.db whatever
// the database switch, on the request connection: the count (10), then seven
// fields of 20 bytes per group. A database that cannot be opened or read
// gives the count "0". A restricted user's totals count only its allowed
// internal numbers.
#include "common/protocol_io.h"
#include "server/console/records/record_access.h"
#include "server/console/records/traffic_totals.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

constexpr std::size_t kDayWidth = 30, kKindWidth = 1;

// "dd.mm.yyyy" as yyyymmdd.
std::string DayKey(const std::string& day) {
    if (day.size() < 10) return day;
    return day.substr(6, 4) + day.substr(3, 2) + day.substr(0, 2);
}

}  // namespace

qv::Status TrafficReport(RequestContext& request) {
    auto first = qv::ReadField(request.connection, kDayWidth);
    if (!first) return tl::unexpected(first.error());
    auto last = qv::ReadField(request.connection, kDayWidth);
    if (!last) return tl::unexpected(last.error());
    auto kind = qv::ReadField(request.connection, kKindWidth);
    if (!kind) return tl::unexpected(kind.error());
    auto view = ViewForUser(request.state, request.user);
    if (!view) return qv::Fail("пользователь " + request.user + " больше не может получать отчёты");

    std::vector<TrafficTotals> totals;
    auto table = qv::CallsTable::Open(qv::RecordsDbPath(view->databaseFolder), qv::CallsTable::OpenMode::ReadOnly);
    if (table) {
        if (auto rows = table->SelectDays(DayKey(*first), DayKey(*last)))
            totals = SumTraffic(*rows, *kind == "0", view->restriction);
        else
            request.state.log.Write(" Запрос TrafficReport: база записей не прочитана: " + rows.error().message);
    } else {
        request.state.log.Write(" Запрос TrafficReport: база записей не открыта: " + table.error().message);
    }
    return request.connection.WriteAll(TrafficReportBytes(totals));
}

}  // namespace qvhttp
