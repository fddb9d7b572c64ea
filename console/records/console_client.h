// ConsoleClient: every request the console sends to QVHttp goes through one
// object. Each request is one TCP connection (connect at most 4 s, the
// request's read time-out on every read), made on one worker thread that
// takes the requests in the order they were given, so the window never waits
// for the network; results come back to the main thread as queued calls.
//
// A job may also do other slow work in the same order (resolving names, the
// parsing of a large reply): Post runs any function on the worker.
//
// Limits: one request at a time. At destruction the request under way is
// shut down (RequestCancel); a worker still in a connect (at most 4 s) or a
// name lookup is left to end by itself and its results are dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>

#include "platform/net/connection.h"
#include "platform/result.h"

namespace qvconsole {

using std::chrono::milliseconds;

inline constexpr milliseconds kConnectTimeout{4000};
inline constexpr milliseconds kRequestReadTimeout{4000};
inline constexpr milliseconds kLoginReadTimeout{10000};
inline constexpr milliseconds kRestartReadTimeout{16000};

struct ConsoleRequest {
    std::string host;   // name or dotted IPv4 text
    std::string bytes;  // the command field and its fields
    bool readReply = false;  // read until the server closes (at most kMaxDumpBytes)
    milliseconds readTimeout = kRequestReadTimeout;
};

// Lets another thread end the request under way at once (its reads return)
// and refuse every later one: the end of the program does not wait for a
// login the server never answers.
class RequestCancel {
public:
    void Cancel();

private:
    friend class ExchangeScope;
    std::mutex mutex_;
    qv::platform::Connection* current_ = nullptr;
    bool cancelled_ = false;
};

// One request, on the calling thread: the reply bytes (empty when none was
// asked for) or why it failed.
qv::Result<std::string> Exchange(const ConsoleRequest& request, std::uint16_t port, RequestCancel* cancel = nullptr);

class ConsoleClient {
public:
    explicit ConsoleClient(std::uint16_t port);
    ~ConsoleClient();
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    std::uint16_t port() const;
    // The client's cancel, for jobs that call Exchange themselves.
    RequestCancel* cancel() const;

    // Runs `job` on the worker, after every job given before.
    void Post(std::function<void()> job);

    // Sends `request`; `done` runs on `context`'s thread with the outcome,
    // unless `context` was destroyed meanwhile.
    void Send(ConsoleRequest request, QObject* context, std::function<void(qv::Result<std::string>)> done = {});

    // Sends `request` after the queued jobs and waits for it at most `limit`
    // (used when the program ends). True when it was sent.
    bool SendAndWait(ConsoleRequest request, milliseconds limit);

    struct Shared;

    // Hands results from a job back to the main thread: a copy may be kept
    // in the job; once the client is gone it drops what it is given.
    class Poster {
    public:
        void operator()(QObject* context, std::function<void()> work) const;

    private:
        friend class ConsoleClient;
        std::weak_ptr<Shared> shared_;
    };
    Poster poster() const;

private:
    std::shared_ptr<Shared> shared_;
};

// Runs `work` on `context`'s thread (a queued call), unless it was destroyed.
void PostToObject(QObject* context, std::function<void()> work);

}  // namespace qvconsole
