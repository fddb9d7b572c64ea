// CtiThread: while the number source is 3, reads the CTI helper's event
// files from the server's own folder (QVHttpServer), feeds them to the call
// state (cti_machine.h) and carries out what it says: PublishCtiCall updates
// the CtiCallList and the web line of the line, and pushes CtiCallPush ("c")
// to every registered console; a party's "del" removes its CtiCallList entry.
//
// How: a FolderWatch reports files closed after writing or renamed into
// place; the watch callback only queues names of the form event word
// ("cal", "changedat", "del", "cha", "sta") followed by digits, and the
// thread handles them in order: read (retried while the file cannot be
// opened), delete (retried), parse, handle. "sta" and other "cha" files are
// read and deleted and change nothing. When the kernel's queue or our own
// overflowed, the folder is swept for such files, oldest first.
//
// Locks: PublishCtiCall takes CtiListLock and, inside it, ServerDataLock for
// the web line, each waited for at most 5000 ms (a publication that does not
// get them is dropped and logged); the push follows after both are released.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/cti_event_file.h"
#include "platform/watch/folder_watch.h"
#include "server/console/cti_machine.h"
#include "server/console/server_worker.h"
#include "server/console/server_locks.h"

namespace qvhttp {

class ServerState;

// The kind of a CTI event file name (event word + one or more digits);
// nullopt for every other name.
std::optional<qv::CtiEventKind> CtiEventFileKind(std::string_view name);

// PublishCtiCall on the server's state.
void PublishCtiCall(ServerState& state, const std::string& key, const std::string& number, const std::string& other,
                    bool numeric, bool incoming);
// The published call of `key` ended: its CtiCallList entry goes, nothing is pushed.
void ForgetCtiCall(ServerState& state, const std::string& key);

class CtiThread : public ServerWorker {
public:
    // Starts watching the server's folder; the thread runs until stopped. A
    // folder that cannot be watched is logged and the thread waits idle.
    static std::unique_ptr<CtiThread> Start(ServerState& state);
    ~CtiThread() override;
    void RequestStop() override;

    static constexpr std::size_t kQueueLimit = 4096;

private:
    explicit CtiThread(ServerState& state);
    void Queue(const std::string& name);
    void QueueSweep();
    void Run(std::stop_token stop);
    void Sweep();
    void HandleCtiEventFile(const std::string& name, qv::CtiEventKind kind);

    ServerState& state_;
    CtiCallMachine machine_;
    RankedMutex mutex_{"CtiQueue", LockRank::CtiQueue};
    std::condition_variable_any wake_;
    std::deque<std::string> queue_;
    bool sweep_ = false;
    std::unique_ptr<qv::platform::FolderWatch> watch_;
    std::jthread thread_;
};

}  // namespace qvhttp
