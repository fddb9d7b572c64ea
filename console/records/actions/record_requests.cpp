#include "console/records/actions/record_requests.h"

#include "common/protocol_field.h"

namespace qvconsole {

namespace {
constexpr std::size_t kCodeWidth = 2, kLineWidth = 30, kDateTimeWidth = 30, kNumberWidth = 50;
constexpr std::size_t kCountWidth = 10, kDayWidth = 30, kListenKeyWidth = 30;
}  // namespace

FetchJob FetchJobOf(const RecordRow& row, std::string target) {
    return FetchJob{std::move(target),        row.cells[kLineColumn],   row.cells[kDateColumn],
                    row.cells[kTimeColumn],   row.cells[kNumberColumn], row.cells[kCallerColumn]};
}

std::string RequestDateTime(std::string_view date, std::string_view time) {
    std::string t(time);
    for (char& c : t)
        if (c == ':') c = ' ';
    return std::string(date) + " " + t;
}

std::string FetchRecordingRequest(const FetchJob& job) {
    std::string out = qv::FieldBytes("i", kCodeWidth);
    out += qv::FieldBytes(job.line, kLineWidth);
    out += qv::FieldBytes(RequestDateTime(job.date, job.time), kDateTimeWidth);
    out += qv::FieldBytes(job.number, kNumberWidth);
    out += qv::FieldBytes(job.caller, kNumberWidth);
    return out;
}

std::string DeleteRecordsRequest(const std::vector<const RecordRow*>& rows) {
    std::string out = qv::FieldBytes("n", kCodeWidth);
    out += qv::FieldBytes(std::to_string(rows.size()), kCountWidth);
    for (const RecordRow* row : rows) {
        out += qv::FieldBytes(row->cells[kLineColumn], kLineWidth);
        out += qv::FieldBytes(RequestDateTime(row->cells[kDateColumn], row->cells[kTimeColumn]), kDateTimeWidth);
        out += qv::FieldBytes(row->cells[kNumberColumn], kNumberWidth);
        out += qv::FieldBytes(row->cells[kCallerColumn], kNumberWidth);
    }
    return out;
}

std::string SetKeepRecordRequest(const RecordRow& row, bool keep) {
    std::string out = qv::FieldBytes("r", kCodeWidth);
    out += qv::FieldBytes(row.cells[kLineColumn], kLineWidth);
    out += qv::FieldBytes(RequestDateTime(row.cells[kDateColumn], row.cells[kTimeColumn]), kDateTimeWidth);
    out += qv::FieldBytes(keep ? "1" : "0", 1);
    return out;
}

std::string TrafficReportRequest(std::string_view firstDay, std::string_view lastDay, int kind) {
    std::string out = qv::FieldBytes("z", kCodeWidth);
    out += qv::FieldBytes(firstDay, kDayWidth);
    out += qv::FieldBytes(lastDay, kDayWidth);
    out += qv::FieldBytes(kind == 1 ? "1" : "0", 1);
    return out;
}

std::string StartListeningRequest(std::string_view lineKey) {
    return qv::FieldBytes("l", kCodeWidth) + qv::FieldBytes(lineKey, kListenKeyWidth);
}

std::string StopListeningRequest() { return qv::FieldBytes("s", kCodeWidth); }

}  // namespace qvconsole
