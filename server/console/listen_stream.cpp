#include "server/console/listen_stream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "server/console/server_state.h"
#include "server/console/tempdata_watch.h"
#include "server/console/server_locks.h"

namespace qvhttp {

namespace {

using namespace std::chrono_literals;

// How often a quiet stream looks whether its console or the server is gone.
constexpr auto kLivenessCheck = 200ms;

struct PendingWrites {
    RankedMutex mutex{"ListenWrites", LockRank::ListenWrites};
    std::condition_variable_any wake;
    std::vector<std::string> names;
};

bool Listed(ServerState& state, const std::string& address) {
    auto lock = Take(state.listenersLock);
    return std::any_of(state.listeners.begin(), state.listeners.end(),
                       [&](const OnlineListener& l) { return l.address == address; });
}

void RemoveOwnRecord(ServerState& state, const std::stop_source& stop) {
    auto lock = Take(state.listenersLock);
    auto own = std::find_if(state.listeners.begin(), state.listeners.end(),
                            [&](const OnlineListener& l) { return l.stop == stop; });
    if (own != state.listeners.end()) state.listeners.erase(own);
}

}  // namespace

void RunListenStream(ServerState& state, qv::platform::Connection& request, qv::platform::Connection& push,
                     const std::string& address, const ListenKey& key, const std::function<bool()>& announce) {
    std::stop_source stop;
    bool already = false;
    {
        auto lock = Take(state.listenersLock);
        already = std::any_of(state.listeners.begin(), state.listeners.end(),
                              [&](const OnlineListener& l) { return l.address == address; });
        if (!already) state.listeners.push_back({address, stop});
    }
    if (already) {
        (void)announce();  // this console listens already: the new stream carries only its "e"
        return;
    }

    auto pending = std::make_shared<PendingWrites>();
    std::shared_ptr<TempDataWatch> watch = state.tempData;
    std::uint64_t subscription = 0;
    if (watch)
        subscription = watch->Subscribe([pending, key](qv::platform::WatchEvent kind, const std::string& name) {
            // A recording grows while the service keeps it open: each write counts.
            const bool grew = kind == qv::platform::WatchEvent::Written || kind == qv::platform::WatchEvent::Modified;
            if (!grew || !MatchesListenKey(name, key)) return;
            std::lock_guard lock(pending->mutex);
            pending->names.push_back(name);
            pending->wake.notify_one();
        });
    std::stop_callback wakeOnStop(stop.get_token(), [pending] {
        std::lock_guard lock(pending->mutex);
        pending->wake.notify_one();
    });

    const std::size_t blockSize = ListenBlockSize(key.deviceId);
    ListenTailState tail;
    bool ownRecordLeft = true;
    for (bool announced = announce(); announced;) {
        std::vector<std::string> names;
        {
            std::unique_lock lock(pending->mutex);
            pending->wake.wait_for(lock, kLivenessCheck,
                                   [&] { return !pending->names.empty() || stop.stop_requested(); });
            names.swap(pending->names);
        }
        if (stop.stop_requested() || !Listed(state, address)) {
            ownRecordLeft = false;  // StopListening took it
            break;
        }
        if (request.ProbeState().hungUp) break;  // the server is stopping
        if (push.ProbeState().peerClosed) break;  // the console has closed its listener
        bool written = true;
        for (const std::string& name : names) {
            auto block = ReadListenTail(state.dataFolder / "TempData" / name, blockSize, tail);
            if (block && !push.WriteAll(*block)) {
                written = false;
                break;
            }
        }
        if (!written) break;
    }
    if (watch) watch->Unsubscribe(subscription);
    if (ownRecordLeft) RemoveOwnRecord(state, stop);
}

}  // namespace qvhttp
