// IpNumberTh: the number and ring watcher on the server's own folder. It
// reads and deletes the event files the capture service drops there and
// tells the registered consoles:
//   - `ipcalldatas…` (a network call's numbers, exactly 107 characters):
//     NumberPush `k`, whatever the number source;
//   - `numberzm…` (a ZM line's caller or dialled number): `k`, with number
//     source 0 only;
//   - `iumberzm…` (a ZM line starts ringing), number source 0: the line joins
//     the RingList and one IncNumbCon blinker for it pushes LineActivePush
//     `b` and LineIdlePush `d` "0" in turn, one beat every kBlinkInterval,
//     until the line leaves the RingList (ring end, or ThreadScan at the
//     start of the line's recording);
//   - `mumberzm…` (the ring or call ends), number source 0: the line leaves
//     the RingList and `d` "1" frees it (line = index + 1).
// Every one of these files is deleted once read, whatever the number source.
// RingList work and the beats' pushes are done under LineEventMutex, so a
// ring end's `d` "1" is never followed by a late beat.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/result.h"

#include "platform/watch/folder_watch.h"
#include "server/console/server_worker.h"
#include "server/console/server_locks.h"

namespace qvhttp {

class ServerState;

inline constexpr std::chrono::milliseconds kBlinkInterval{1000};

// The five NumberPush texts of an IpCallDataFile's content (107 bytes, taken
// up to the first zero byte); an error saying why when it is not exactly 107
// characters or not a valid file (the caller logs it and drops the file).
qv::Result<std::vector<std::string>> IpCallNumberTexts(std::string_view bytes);

// The five NumberPush texts of a `numberzm` file of `deviceId` and line digit
// `line`; nullopt for a file without text. A file holding only the direction
// letter gives an empty number.
std::optional<std::vector<std::string>> ZmNumberTexts(const std::string& deviceId, int line, std::string_view bytes);

class IpNumberTh final : public ServerWorker {
public:
    explicit IpNumberTh(ServerState& state);
    ~IpNumberTh() override;
    void RequestStop() override;

private:
    struct Blinker {
        std::atomic<bool> done{false};
        std::jthread thread;
    };
    void Post(const std::string& name);
    void Run(std::stop_token stop);
    void Handle(const std::string& name);
    void RingStarted(const std::string& deviceId, int index);
    void RingEnded(const std::string& deviceId, int index);
    void IncNumbCon(std::stop_token stop, std::string deviceId, int index, Blinker& self);
    int NumberSource();

    ServerState& state_;
    RankedMutex mutex_{"IpNumberQueue", LockRank::IpNumberQueue};
    std::condition_variable_any wake_;
    std::deque<std::string> queue_;
    RankedMutex blinkersMutex_{"Blinkers", LockRank::Blinkers};
    std::list<Blinker> blinkers_;
    std::jthread thread_;
    std::unique_ptr<qv::platform::FolderWatch> watch_;
};

}  // namespace qvhttp
