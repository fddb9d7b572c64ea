// The console's records grid under a 100,000-row query result: the
// database-form RecordsResultPush is sent over loopback to the console's
// push listener, whose records intake feeds the result parser as bytes
// arrive; the rows are swapped into the records model on the main thread in
// one reset, and the figure is the time from the first byte sent to the end
// of the first paint of the shown view (offscreen) after the fill. The folder-scan form of the same
// rows and a two-level sort (line name, then time descending, with the
// repaint) are timed too. Each figure is the best of three passes.
#include <QApplication>
#include <QPaintEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/protocol_field.h"
#include "console/records/grid/open_query.h"
#include "console/records/grid/records_view.h"
#include "console/records/grid/result_intake.h"
#include "console/records/grid/result_rows.h"
#include "console/records/push_listener.h"
#include "platform/net/connection.h"
#include "server/console/records/folder_scan.h"
#include "server/console/records/record_query.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace qvconsole;

namespace {

constexpr int kRows = 100000;
constexpr int kPasses = 3;

qv::CallRow Call(int i) {
    qv::CallRow row;
    const int day = 1 + i / 20000, second = i % 20000;
    char date[16], time[16];
    std::snprintf(date, sizeof date, "202401%02d", day);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", 8 + second / 3600, second / 60 % 60, second % 60);
    row.co = "Линия " + std::to_string(i % 37);
    row.date = date;
    row.time = time;
    row.length = "00:01:05";
    row.ext = std::to_string(200 + i % 50);
    row.number = "8495" + std::to_string(1000000 + i);
    row.callerId = std::to_string(100 + i % 900);
    row.comment = i % 4 ? " " : "звонок клиента";
    row.notAutoDel = i % 9 == 0;
    return row;
}

std::string DatabaseForm() {
    std::string texts;
    texts.reserve(static_cast<std::size_t>(kRows) * kRecordRowTextSize);
    for (int i = 0; i < kRows; ++i) texts += qvhttp::RecordRowText(Call(i));
    return qv::FieldBytes("f", 2) + qv::FieldBytes("y", 2) +
           qvhttp::DatabaseResultBytes(qvhttp::ProgressValues(kRows), texts);
}

std::string FolderScanForm() {
    std::string out = qv::FieldBytes("f", 2) + qv::FieldBytes("n", 2);
    std::vector<std::string> batch;
    for (int i = 0; i < kRows; ++i) {
        const qv::CallRow c = Call(i);
        const std::string when = c.date.substr(6, 2) + "." + c.date.substr(4, 2) + "." + c.date.substr(0, 4) + " " + c.time;
        batch.push_back(qv::FieldBytes(when, 30) + qv::FieldBytes(c.co, 30) + qv::FieldBytes(c.length, 10) +
                        qv::FieldBytes(c.number, 35) + qv::FieldBytes(c.ext, 100) + qv::FieldBytes(c.callerId, 30) +
                        qv::FieldBytes(c.comment, 100) + qv::FieldBytes(c.notAutoDel ? "1" : "0", 1) +
                        qv::FieldBytes("0", 2));
        if (batch.size() == qvhttp::kScanBatchRows) {
            out += qvhttp::ScanBatchBytes(batch);
            batch.clear();
        }
    }
    return out + qvhttp::ScanBatchBytes(batch) + qvhttp::ScanEndBytes();
}

// The view, telling when a paint after the fill has ended.
class TimedView : public RecordsView {
public:
    using RecordsView::RecordsView;
    std::optional<Clock::time_point> painted;
    bool armed = false;

protected:
    void paintEvent(QPaintEvent* event) override {
        RecordsView::paintEvent(event);
        if (armed) {
            armed = false;
            painted = Clock::now();
        }
    }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Waits for the paint that follows `change` and returns when it ended.
std::optional<Clock::time_point> PaintAfter(QApplication& app, TimedView& view) {
    view.painted.reset();
    view.armed = true;
    view.viewport()->update();
    const auto deadline = Clock::now() + 30s;
    while (!view.painted && Clock::now() < deadline) app.processEvents(QEventLoop::AllEvents, 50);
    return view.painted;
}

// One pass: the bytes over loopback to the console's push listener, which
// reads the code and hands the connection to the records intake (the
// console's reader and parser, on the listener's thread); the rows into the
// model in one reset, the first paint. Returns the milliseconds from the
// first byte sent.
std::optional<double> Pass(QApplication& app, TimedView& view, RecordsModel& model, const std::string& bytes,
                           std::size_t& rows) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<RecordsResult> result;
    PushHandlers handlers;
    handlers.records = [&](qv::platform::Connection& connection) {
        auto read = ReadRecordsResult(connection, kResultIdleTimeout, {});
        if (!read) std::fprintf(stderr, "intake: %s\n", read.error().message.c_str());
        std::lock_guard lock(mutex);
        if (read) result = std::move(*read);
        finished = true;
        done.notify_all();
    };
    handlers.log = [](const std::string& line) { std::fprintf(stderr, "listener: %s\n", line.c_str()); };
    PushListener listener(std::move(handlers), [](const std::string& peer) { return peer == "127.0.0.1"; });
    if (auto opened = listener.Open(0); !opened)
        return std::fprintf(stderr, "listen: %s\n", opened.error().message.c_str()), std::nullopt;

    std::optional<Clock::time_point> firstByte;
    std::jthread sender([&, port = listener.port()] {
        auto c = qv::platform::Connection::Connect("127.0.0.1", port, 2000ms);
        if (!c) return;
        (void)c->SetTimeouts(10000ms, 10000ms);
        firstByte = Clock::now();
        (void)c->WriteAll(bytes);
    });
    {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, 120s, [&] { return finished; })) return std::nullopt;
    }
    sender.join();
    if (!result || !firstByte) return std::fprintf(stderr, "the result did not arrive whole\n"), std::nullopt;
    rows = result->rows.size();
    model.Fill(std::move(*result));
    const auto painted = PaintAfter(app, view);
    if (!painted) return std::fprintf(stderr, "no paint after the fill\n"), std::nullopt;
    return Ms(*painted - *firstByte);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private runtime folder, so Qt has no complaint to print after the figure line.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    RecordsModel model;
    TimedView view(&model);
    view.resize(900, 600);
    view.show();
    app.processEvents();

    const std::string database = DatabaseForm(), scan = FolderScanForm();
    std::printf("database form: %.1f MB, folder-scan form: %.1f MB\n", database.size() / 1e6, scan.size() / 1e6);

    double best = 1e9, bestScan = 1e9, bestSort = 1e9;
    std::size_t rows = 0, scanRows = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        const auto ms = Pass(app, view, model, database, rows);
        if (!ms || rows != static_cast<std::size_t>(kRows)) return std::fprintf(stderr, "database pass failed\n"), 1;
        best = std::min(best, *ms);
        std::printf("pass %d: database form %.1f ms\n", pass, *ms);

        const auto start = Clock::now();
        model.HeaderClicked(kLineColumn, false);
        model.HeaderClicked(kTimeColumn, true);
        model.HeaderClicked(kTimeColumn, true);
        const auto painted = PaintAfter(app, view);
        if (!painted) return 1;
        bestSort = std::min(bestSort, Ms(*painted - start));
        std::printf("pass %d: two-level sort %.1f ms\n", pass, Ms(*painted - start));
        model.ResetForQuery();

        const auto scanMs = Pass(app, view, model, scan, scanRows);
        if (!scanMs || scanRows != static_cast<std::size_t>(kRows)) return std::fprintf(stderr, "scan pass failed\n"), 1;
        bestScan = std::min(bestScan, *scanMs);
        std::printf("pass %d: folder-scan form %.1f ms\n", pass, *scanMs);
    }
    std::printf("folder-scan form: %.0f ms for %d rows\n", bestScan, kRows);
    std::printf("two-level sort: %.0f ms for %d rows\n", bestSort, kRows);
    std::printf("records grid: %.0f ms for %d rows\n", best, kRows);
    return 0;
}
