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
// The readers that take parameter requests (ZSX, ZKX, ZM4, ZWN) list
// themselves here while they exist (Listing); the control-file handler
// reaches one by kind and DeviceId.
//
// Lock order: mutex_ is a leaf; no reader code and no callback runs under it.
// listMutex_ is held while a listed reader takes a request, so a reader is
// never unlisted in the middle of one: pjunh947237 (taken by the control-file
// handler), then listMutex_, then the reader's own request lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "service/capture/scan/reader_factory.h"
#include "service/capture/service_locks.h"

namespace qvservice {

// A running reader that takes the control files' parameter requests.
class ParameterRequests {
public:
    // The parameter block to write at the reader's next exchange.
    virtual void RequestWrite(std::span<const std::uint8_t> block) = 0;
    virtual void RequestRead() = 0;

protected:
    ~ParameterRequests() = default;
};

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

    // A reader listed under `kind` and `deviceId` from construction to
    // destruction; a null set lists nothing.
    class Listing {
    public:
        Listing(ReaderSet* set, qv::DeviceKind kind, std::string deviceId, ParameterRequests& reader);
        ~Listing();
        Listing(const Listing&) = delete;
        Listing& operator=(const Listing&) = delete;

    private:
        ReaderSet* set_;
        ParameterRequests& reader_;
    };

    // The request on the first listed reader of `kind` and `deviceId`;
    // false when none runs.
    bool RequestWrite(qv::DeviceKind kind, std::string_view deviceId, std::span<const std::uint8_t> block);
    bool RequestRead(qv::DeviceKind kind, std::string_view deviceId);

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

    struct Listed {
        qv::DeviceKind kind;
        std::string deviceId;
        ParameterRequests* reader;
    };

    template <class Action>
    bool WithListed(qv::DeviceKind kind, std::string_view deviceId, Action&& action);

    Services services_;
    RankedMutex mutex_{"RunningReaders", ServiceLock::RunningReaders};
    RankedMutex listMutex_{"ReaderListing", ServiceLock::ReaderListing};
    std::vector<Listed> listed_;  // under listMutex_
    std::list<std::unique_ptr<Running_>> readers_;
    std::map<std::string, std::int64_t, std::less<>> lastRestartMs_;
    std::atomic<std::uint64_t> nextGeneration_{1};
};

}  // namespace qvservice
