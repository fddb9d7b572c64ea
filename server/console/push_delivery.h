// Live notifications to the registered consoles (ConsolePush, their port
// 5518): Push/PushFields queue one message per registered console (those the
// filter accepts) and return without waiting for any; each console's own
// sender delivers its queue in order on a new connection per message
// (connect, send, read the acknowledgement where the code has one, each
// within its time-out). A console that fails a delivery loses that message
// only. A queued push that a newer one of the same code and thing makes
// stale is dropped (SupersedeOf); at most queueLimit wait per console. The
// codes' layouts come from one table (PushLayoutOf). How and why:
// docs/pushes.md.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net/connection.h"
#include "platform/result.h"
#include "server/console/server_locks.h"

namespace qvhttp {

class ConsoleRegistry;
class ServerLog;

enum class PushCode : char {
    CallInfo = 'a',
    LineActive = 'b',
    CtiCall = 'c',
    LineIdle = 'd',
    ListenAudio = 'e',
    RecordsResult = 'f',
    LineTable = 'h',
    Number = 'k',
    Device = 'z',
};

struct PushLayout {
    PushCode code;
    std::string_view name;
    std::vector<std::size_t> widths;  // fixed layouts; empty for variable ones
    bool variable;                    // fields and widths given by the sender (h, z)
    bool acknowledged;
    bool singleConsole;  // e, f: streamed to one console on its own connection
};

const PushLayout& PushLayoutOf(PushCode code);

inline constexpr std::size_t kPushCodeWidth = 2;
inline constexpr std::size_t kPushQueueLimit = 1000;

// A field of a variable layout.
struct PushField {
    std::string text;
    std::size_t width;
};

// True for the consoles (by their user name) that get the message.
using ConsoleFilter = std::function<bool(const std::string& user)>;

struct PushOptions {
    std::uint16_t port = 5518;
    std::chrono::milliseconds connectTimeout{2000};
    std::chrono::milliseconds ackTimeout{4000};
    std::chrono::milliseconds streamTimeout{60000};  // read/send time-out of OpenConsoleConnection
    std::size_t queueLimit = kPushQueueLimit;
};

// What a newer push replaces of the ones still queued for a console: those
// of the same key whose rank is not higher. An empty key: never dropped.
struct PushSupersede {
    std::string key;
    int rank = 0;
};
PushSupersede SupersedeOf(PushCode code, std::span<const PushField> fields);

// The bytes of one message: the code field, then each field at its width.
std::string EncodePush(PushCode code, std::span<const PushField> fields);

class PushDelivery {
public:
    PushDelivery(ConsoleRegistry& registry, PushOptions options, const ServerLog& log);
    ~PushDelivery();  // ends every sender (a delivery under way ends within its time-outs)
    PushDelivery(const PushDelivery&) = delete;
    PushDelivery& operator=(const PushDelivery&) = delete;

    // A push pass of a fixed-layout code (a, b, c, d, k): one text per field
    // of the table. The filter runs in the calling thread after the registry
    // lock is released; it may take ServerDataLock to look at the users when
    // the caller does not hold it already. An error for a wrong field count, a
    // variable or single-console code, or a registry that stayed busy.
    qv::Status Push(PushCode code, const std::vector<std::string>& texts, const ConsoleFilter& filter = {});

    // A push pass of a variable-layout code (h, z), the sender giving widths.
    qv::Status PushFields(PushCode code, std::vector<PushField> fields, const ConsoleFilter& filter = {});

    // A connection to one console's push port for the single-console streams
    // (RecordsResultPush, ListenAudioPush): connect time-out as for pushes,
    // read and send time-outs streamTimeout.
    qv::Result<qv::platform::Connection> OpenConsoleConnection(const std::string& address) const;

    // Ends the sender of `address` and drops its queue (the console logged out).
    void Forget(const std::string& address);

    // Waits until every queue is empty and no delivery is under way (tests).
    bool WaitIdle(std::chrono::milliseconds timeout);

    const PushOptions& options() const { return options_; }

private:
    struct Sender;
    qv::Status Enqueue(const PushLayout& layout, std::string bytes, PushSupersede supersede,
                       const ConsoleFilter& filter);
    void Run(Sender& sender, std::stop_token stop);
    void Deliver(const std::string& address, const std::string& bytes, bool acknowledged);
    void ReapRetiredLocked();

    ConsoleRegistry& registry_;
    PushOptions options_;
    const ServerLog& log_;

    RankedMutex mutex_{"PushQueue", LockRank::PushQueue};  // guards the senders and their queues; never held during I/O
    std::condition_variable_any idle_;
    std::map<std::string, std::unique_ptr<Sender>> senders_;
    std::vector<std::unique_ptr<Sender>> retired_;  // ended senders whose threads may still run
};

}  // namespace qvhttp
