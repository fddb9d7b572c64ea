// ZWNWriteThread: the DeviceControlFiles ("stopre" + request letter +
// DeviceId, exactly 22 characters) that QVHttp writes into the service's
// folder, turned into requests for the recorders: a write or read request to
// the first running reader of that DeviceId, or for a Z1W recorder its
// zwnlinfo requests or the 15-second search (on its own worker, no lock held
// while it waits). Requests are set under pjunh947237 and only for a whole
// parameter block; the file is deleted afterwards. Names that are not
// control files are left alone. More in docs/capture-service.md.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "common/device_id.h"
#include "platform/clock/clock.h"
#include "service/capture/service_locks.h"

namespace qvservice {
class ReaderSet;
class TForm1;
}

namespace qvservice::registry {

inline constexpr std::size_t kControlFileNameLength = 22;
inline constexpr std::string_view kControlFilePrefix = "stopre";
inline constexpr std::int64_t kSearchMs = 15000;
inline constexpr std::size_t kUsbBlockBytes = 49;
inline constexpr std::size_t kZwnBlockBytes = 253;
inline constexpr std::size_t kZ1wSettingsBytes = 52;

// The running readers of one recorder kind, as the control-file handler uses them.
struct ControlRequestTarget {
    std::size_t blockBytes = kUsbBlockBytes;  // the parameter block a write carries
    // Request on the first running reader of `deviceId`; false when none runs.
    std::function<bool(std::string_view deviceId, std::span<const std::uint8_t> block)> requestWrite;
    std::function<bool(std::string_view deviceId)> requestRead;
};

// Kind letter (DeviceId position 9) -> its readers.
class ControlFileTargets {
public:
    void Register(char kindLetter, ControlRequestTarget target) { targets_[kindLetter] = std::move(target); }
    const ControlRequestTarget* Find(char kindLetter) const {
        auto it = targets_.find(kindLetter);
        return it == targets_.end() ? nullptr : &it->second;
    }

private:
    std::map<char, ControlRequestTarget> targets_;
};

// The target of the running readers of `kind` in `readers`: a write carries
// a block of `blockBytes` (a shorter file's block is zero-filled).
ControlRequestTarget ReaderSetTarget(ReaderSet& readers, qv::DeviceKind kind, std::size_t blockBytes = kUsbBlockBytes);

class ControlFileHandler {
public:
    // `sleeper` times the search (null: the real clock).
    ControlFileHandler(TForm1& form, const ControlFileTargets& targets, qv::platform::Clock* sleeper = nullptr);
    ~ControlFileHandler();  // waits for a running search to end
    ControlFileHandler(const ControlFileHandler&) = delete;
    ControlFileHandler& operator=(const ControlFileHandler&) = delete;

    // One name of the service folder.
    void HandleControlFile(const std::string& name);
    // Every file of the service folder.
    void HandleAll();

    bool SearchRuns() const { return searching_.load(); }

private:
    void StartSearch(const std::string& name);
    void RunSearch(std::string name);
    void Log(std::string_view deviceId, const std::string& message);

    TForm1& form_;
    const ControlFileTargets& targets_;
    qv::platform::Clock& sleeper_;
    RankedMutex searchMutex_{"Search", ServiceLock::Search};
    std::int64_t searchUntilMs_ = 0;  // under searchMutex_
    std::atomic<bool> searching_{false};
    std::jthread search_;
};

// The body of ZWNWriteThread (CaptureHooks::WatchControlFiles): watches the
// service folder until `stop` is requested.
void RunControlFileWatch(TForm1& form, const ControlFileTargets& targets, std::stop_token stop,
                         qv::platform::Clock* sleeper = nullptr);

}  // namespace qvservice::registry
