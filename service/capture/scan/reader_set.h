// ReaderSet: the service's running readers (TForm1's reader lists), one
// named thread per recorder, owned here and joined here. The device scan
// starts readers through Start; a reader's thread ends by itself when its
// recorder is lost, and its entry is reaped at the next Start or Reap; at
// shutdown StopAll asks every reader to stop (each finishes its recordings)
// and joins them.
//
// It also answers the readers' recovery questions (DeviceHost): whether a
// newer reader of a DeviceId runs, and the once-a-minute port-restart ticket.
// IsAttached and SetUsbPortState are the service's and come in as functions.
//
// Lock order: mutex_ is a leaf; no reader code and no callback runs under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "service/capture/scan/reader_factory.h"

namespace qvservice {

class ReaderSet final : public recording::DeviceHost {
public:
    struct Services {
        std::function<bool(std::string_view deviceId)> isAttached;
        std::function<void(std::string_view instanceId, int state)> setUsbPortState;
        qv::platform::Clock* clock = nullptr;  // restart spacing; null: real clock
    };

    ReaderSet();
    explicit ReaderSet(Services services);
    ~ReaderSet() override;  // StopAll
    ReaderSet(const ReaderSet&) = delete;
    ReaderSet& operator=(const ReaderSet&) = delete;

    void SetServices(Services services);

    // Runs `entry.body` for the device on a new thread named entry.threadName.
    // Fills context.generation and context.host. Returns the generation.
    std::uint64_t Start(const ReaderFactory::Entry& entry, ReaderContext context,
                        std::unique_ptr<qv::platform::ftdi::FtdiDevice> device);

    // Joins the threads of readers that have ended and forgets them.
    void Reap();
    // Asks every reader to stop and joins them all.
    void StopAll();

    // Readers whose thread still runs, per DeviceId, and in all.
    int Running(std::string_view deviceId);
    int Running();
    // Readers started since construction.
    std::uint64_t Started() const { return nextGeneration_.load() - 1; }

    // DeviceHost
    bool IsAttached(std::string_view deviceId) override;
    bool NewerReaderRuns(std::string_view deviceId, std::uint64_t generation) override;
    bool TakeRestartTicket(std::string_view deviceId) override;
    void SetUsbPortState(std::string_view instanceId, int state) override;

private:
    struct Running_ {
        std::string deviceId;
        qv::DeviceKind kind;
        std::uint64_t generation;
        std::shared_ptr<std::atomic<bool>> ended;
        ReaderContext context;  // kept alive for the body
        std::jthread thread;
    };

    Services services_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Running_>> readers_;
    std::map<std::string, std::int64_t, std::less<>> lastRestartMs_;
    std::atomic<std::uint64_t> nextGeneration_{1};
};

}  // namespace qvservice
