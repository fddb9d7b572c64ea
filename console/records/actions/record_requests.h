// The request bytes of the record actions and the seam they leave by.
//
// Each action of the records popup is one request on a connection of its own
// to the server's console port: FetchRecording (i), DeleteRecords (n),
// SetKeepRecord (r), TrafficReport (z), StartListening (l), StopListening
// (s). The builders here turn grid rows into those bytes (Windows-1251,
// zero-padded fields). The actions never open the fire-and-forget
// connections themselves: the GUI thread's delete and protect hand theirs to
// a RequestQueue, which the main window binds to its console client's
// ordered queue; RequestSender is the blocking form, for a caller on a
// thread of its own (LiveListening's Start/StopLineListening). Pure; no I/O.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/records/grid/result_rows.h"

namespace qvconsole {

// Sends one request on a connection of its own to the server (no reply read
// unless `answerBytes` is not 0; then that many bytes are awaited) and waits
// for it: never on the GUI thread. Returns false when the request could not
// be sent; the sender shows the error.
class RequestSender {
public:
    virtual ~RequestSender() = default;
    virtual bool Send(const std::string& request, std::size_t answerBytes = 0) = 0;
};

// Hands one request to the console's ordered queue and returns at once; the
// queue opens a connection of its own, writes the bytes and reads nothing.
// `done` runs later on the GUI thread: true once the bytes were written,
// false when they could not be (the queue has then shown the error).
class RequestQueue {
public:
    virtual ~RequestQueue() = default;
    virtual void Queue(std::string request, std::function<void(bool sent)> done) = 0;
};

// One recording to fetch: the target file and the row's values.
struct FetchJob {
    std::string target;  // local path (UTF-8)
    std::string line;    // column 0
    std::string date;    // column 1, "dd.mm.yyyy"
    std::string time;    // column 2, "hh:mm:ss"
    std::string number;  // column 5
    std::string caller;  // column 6
};

FetchJob FetchJobOf(const RecordRow& row, std::string target);

// "dd.mm.yyyy hh mm ss": the date, a blank and the time with its colons
// replaced by blanks.
std::string RequestDateTime(std::string_view date, std::string_view time);

std::string FetchRecordingRequest(const FetchJob& job);
// DeleteRecords for `rows` in the order given (the selection order).
std::string DeleteRecordsRequest(const std::vector<const RecordRow*>& rows);
std::string SetKeepRecordRequest(const RecordRow& row, bool keep);
// `kind` 0: per internal number, 1: per line.
std::string TrafficReportRequest(std::string_view firstDay, std::string_view lastDay, int kind);
std::string StartListeningRequest(std::string_view lineKey);
std::string StopListeningRequest();

}  // namespace qvconsole
