// Small helpers the action tests share: waiting on a condition with the
// event loop running, a loopback port nothing listens on, and grid rows.
#pragma once

#include <QTest>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/records/grid/records_model.h"
#include "platform/net/connection.h"

namespace qvconsole::test {

// Runs `f` when the scope ends, also after a failed assertion.
class AtExit {
public:
    explicit AtExit(std::function<void()> f) : f_(std::move(f)) {}
    ~AtExit() { f_(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    std::function<void()> f_;
};

// Runs the event loop until `condition` holds, at most `ms`.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;
        QTest::qWait(20);
    }
    return condition();
}

// A loopback port that was free a moment ago: connections to it are refused.
inline std::uint16_t ClosedPort() {
    auto listener = qv::platform::Listener::Listen("127.0.0.1", 0);
    return listener ? listener->port() : 1;
}

// A record of `line` at `date` `time`; numbers "N<line>" and "C<line>",
// internal numbers "E<line>".
inline RecordRow RecordOf(std::string line, std::string date, std::string time, bool keep = false) {
    RecordRow row;
    row.cells[kLineColumn] = std::move(line);
    row.cells[kDateColumn] = std::move(date);
    row.cells[kTimeColumn] = std::move(time);
    row.cells[kLengthColumn] = "00:00:02";
    row.cells[kNumberColumn] = "N" + row.cells[kLineColumn];
    row.cells[kCallerColumn] = "C" + row.cells[kLineColumn];
    row.cells[kExtensionsColumn] = "E" + row.cells[kLineColumn];
    row.keep = keep;
    return row;
}

inline void FillRecords(RecordsModel& model, std::vector<RecordRow> rows) {
    RecordsResult result;
    result.rows = std::move(rows);
    model.Fill(std::move(result));
}

}  // namespace qvconsole::test
