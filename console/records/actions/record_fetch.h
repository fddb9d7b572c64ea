// Fetching recordings from the server (FetchRecording, i) into local files.
//
// How: one connection per recording, to the server's console port; the
// request goes out, then everything the server sends until it closes is
// written to a temporary name beside the target ("<target>.part"), which is
// renamed onto the target only when the recording is complete. A recording
// is complete when it holds at least a WAV header (44 bytes) that reads as
// one and at least its RIFF size + 8 bytes: a missing recording comes as no
// bytes at all, and a transfer cut short would otherwise look like a
// finished file. A server that sends nothing for `idle` (30 s) ends the
// fetch as a failure. A failed fetch leaves the target as it was.
//
// FetchWorker runs a job list on a thread of its own and reports on the
// thread that owns it (the main thread), so no handler waits for the network
// and nothing is locked while a fetch runs.
#pragma once

#include <QObject>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/records/actions/record_requests.h"
#include "platform/result.h"

namespace qvconsole {

inline constexpr std::chrono::milliseconds kFetchIdleTimeout{30000};
inline constexpr std::chrono::milliseconds kFetchConnectTimeout{4000};

struct ServerAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 5517;
};

// Checks that `bytes` (the start of a fetched file; `fileSize` its whole
// length) is a complete recording.
qv::Status CheckFetchedRecording(std::string_view head, std::uint64_t fileSize);

// Fetches one recording into job.target.
qv::Status FetchRecording(const ServerAddress& server, const FetchJob& job,
                          std::chrono::milliseconds idle = kFetchIdleTimeout);

struct FetchOutcome {
    FetchJob job;
    bool ok = false;
    std::string error;
};

class FetchWorker : public QObject {
    Q_OBJECT
public:
    explicit FetchWorker(QObject* parent = nullptr);
    ~FetchWorker() override;  // waits for a running job list

    // Fetches `jobs` in order on the worker's thread; `finished` follows on
    // this object's thread. A second Start while one runs is refused (false).
    bool Start(const ServerAddress& server, std::vector<FetchJob> jobs,
               std::chrono::milliseconds idle = kFetchIdleTimeout);
    bool running() const { return thread_ != nullptr; }

signals:
    void finished(const std::vector<qvconsole::FetchOutcome>& outcomes);

private:
    QThread* thread_ = nullptr;
};

}  // namespace qvconsole
